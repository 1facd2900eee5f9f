// The core's operations as the client calls them: positional arguments and the result.
// Names are the core's registered names exactly.

export interface CoreOperations {
  getSystemConfig: { args: [key: string]; result: unknown };
  setSystemConfig: { args: [key: string, value: unknown]; result: unknown };
}

export type OpName = keyof CoreOperations;
export type OpArgs<Op extends OpName> = CoreOperations[Op]['args'];
export type OpResult<Op extends OpName> = CoreOperations[Op]['result'];
