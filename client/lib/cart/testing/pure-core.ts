/// <reference types="node" />
// The page's pure core for tests: the same WebAssembly build, loaded in the test process.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { setPureCore, wrapPureModule, type PureCore } from '../../core/pure';
import type { TavimorCoreFactory } from '../../core/wasm-core';

const coreDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'public', 'core');

/** Loads and installs the pure core; null when this build of the core has no pure entry yet. */
export async function installTestPureCore(): Promise<PureCore | null> {
  const script = join(coreDir, 'tavimor-core.js');
  if (!existsSync(script)) throw new Error('The WebAssembly core is missing from client/public/core: run tools/setup.sh first.');
  const global = globalThis as { window?: unknown };
  global.window ??= globalThis;
  const factory = (await import(/* @vite-ignore */ pathToFileURL(script).href)).default as TavimorCoreFactory;
  const module = await factory({ wasmBinary: readFileSync(join(coreDir, 'tavimor-core.wasm')) });
  const core = wrapPureModule(module);
  setPureCore(core);
  return core;
}
