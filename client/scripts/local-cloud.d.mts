// Types of local-cloud.mjs for TypeScript tests.
export interface LocalCloud {
  readonly baseUrl: string;
  readonly apiUrl: string;
  readonly dsn: string;
  readonly port: number;
  readonly adminToken: string;
  readonly dataDir: string;
  admin(method: string, path: string, body?: unknown): Promise<any>;
  requests(path?: string): Promise<any[]>;
  restart(): Promise<void>;
  stop(): Promise<number | null>;
}
export function localCloudBinary(): string;
export function startLocalCloud(options?: { binary?: string; dataDir?: string }): Promise<LocalCloud>;
