// Who and where a crash report comes from: the signed-in user and the active store's tags,
// kept for the crash-report service to attach.

export interface CrashUser {
  id: string;
  username: string | null;
  role: string | null;
}

let user: CrashUser | null = null;
const tags: Record<string, string> = {};

export function setCrashUser(next: CrashUser | null): void {
  user = next;
}

export function setCrashTag(name: string, value: string | null | undefined): void {
  if (value === null || value === undefined) delete tags[name];
  else tags[name] = value;
}

export function crashScope(): { user: CrashUser | null; tags: Record<string, string> } {
  return { user, tags: { ...tags } };
}
