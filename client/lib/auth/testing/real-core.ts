/// <reference types="node" />
// The real core for tests of the shell's flows: the WebAssembly build that the page's worker
// runs, loaded in the test process and called in place. Its clock is the page's Date.now, so
// fake timers move the core's time too.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createCoreClient, type CoreClient } from '../../core';
import type { CoreAnswer, Transport } from '../../core/types';
import { wrapCoreModule, type TavimorCoreFactory, type WasmCore } from '../../core/wasm-core';

// From the module's own path as text: a page-like test environment replaces the URL class.
const coreDir = `${join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'public', 'core')}/`;

export interface RealCore {
  wasm: WasmCore;
  /** A page talking to this core: `writer` false makes it a read-only tab. */
  page(options?: { writer?: boolean }): Promise<CoreClient>;
}

export async function loadRealCore(): Promise<RealCore> {
  const script = `${coreDir}tavimor-core.js`;
  if (!existsSync(script))
    throw new Error('The WebAssembly core is missing from client/public/core: run tools/setup.sh first.');
  // The build targets pages and workers; a page global lets it start here.
  const global = globalThis as { window?: unknown };
  global.window ??= globalThis;
  const factory = (await import(/* @vite-ignore */ pathToFileURL(script).href)).default as TavimorCoreFactory;
  const module = await factory({ wasmBinary: readFileSync(`${coreDir}tavimor-core.wasm`) });
  const wasm = wrapCoreModule(module);
  const opened = wasm.open(null) as { error?: string };
  if (opened?.error) throw new Error(opened.error);
  wasm.call('initDatabase', []);
  return {
    wasm,
    async page({ writer = true } = {}) {
      // Each page has its own session facts in a real till; here they share one core, so
      // every call first states the page's writer role.
      const transport: Transport = {
        kind: 'fake',
        async send(request) {
          wasm.call('setWriterRole', [writer]);
          const answer = wasm.call(request.op, [...request.args]) as CoreAnswer;
          if (!writer) wasm.call('setWriterRole', [true]);
          return answer;
        },
      };
      return createCoreClient({ transport });
    },
  };
}

/** One operation straight on the core, outside any page. */
export function direct(core: RealCore, op: string, args: unknown[]): unknown {
  const answer = core.wasm.call(op, args) as { result?: unknown; error?: string };
  if (answer.error) throw new Error(answer.error);
  return answer.result;
}

/**
 * Plain SQL on the core's database, as another program would run it on the file: the image
 * goes out to a file, the sqlite3 tool runs the statements, and the file comes back in (which
 * starts the core afresh, like a reopened page). Answers the rows of a final SELECT.
 */
export function sqlOnImage(core: RealCore, statements: string): Array<Record<string, unknown>> {
  const folder = mkdtempSync(join(tmpdir(), 'tavimor-auth-'));
  try {
    const file = join(folder, 'tavimor.db');
    writeFileSync(file, core.wasm.exportImage());
    const run = spawnSync('sqlite3', ['-batch', '-json', file], { input: statements, encoding: 'utf8' });
    if (run.status !== 0 || run.stderr) throw new Error(`sqlite3: ${run.stderr || run.status}`);
    const opened = core.wasm.open(readFileSync(file)) as { error?: string };
    if (opened?.error) throw new Error(opened.error);
    core.wasm.call('initDatabase', []);
    return run.stdout.trim() ? (JSON.parse(run.stdout) as Array<Record<string, unknown>>) : [];
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
