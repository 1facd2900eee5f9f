export { createCoreClient, type CoreClient, type CoreClientOptions } from './client';
export { CoreError, toCoreError, CORE_ERROR, CORE_UNAVAILABLE, CORE_BAD_ANSWER } from './errors';
export { isOstra } from './mode';
export type { CoreOperations, OpArgs, OpName, OpResult } from './operations';
export { CoreProvider, useCore } from './react';
export { startCore } from './start';
export { createFakeTransport, createFakeSystemConfigCore, type FakeTransport } from './transports/fake';
export type { CoreEvent, CoreAnswer, Transport, TransportKind } from './types';
