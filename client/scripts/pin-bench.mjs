// @ts-check
// Figures of PIN checking off the page thread: bcrypt verify (cost 10, bcryptjs, as the PIN
// worker runs it) in a worker thread, measured from the asking side, round trip included.
// Prints figures; asserts nothing about speed.
import bcrypt from 'bcryptjs';
import { Worker } from 'node:worker_threads';

const ROUNDS = 20;
const worker = new Worker(
  `const { parentPort } = require('node:worker_threads');
   const bcrypt = require(${JSON.stringify(new URL('../node_modules/bcryptjs/umd/index.js', import.meta.url).pathname)});
   parentPort.on('message', ({ id, pin, stored }) => bcrypt.compare(pin, stored).then((value) => parentPort.postMessage({ id, value })));`,
  { eval: true },
);

const hash = await bcrypt.hash('1234', await bcrypt.genSalt(10));
let nextId = 1;
const pending = new Map();
worker.on('message', ({ id, value }) => pending.get(id)?.(value));
/** @param {string} pin */
const verify = (pin) =>
  new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    worker.postMessage({ id, pin, stored: hash });
  });

await verify('0000'); // warm-up
const times = [];
for (let i = 0; i < ROUNDS; i++) {
  const start = performance.now();
  const matched = await verify(i % 2 ? '1234' : '4321');
  times.push(performance.now() - start);
  if (matched !== (i % 2 === 1)) throw new Error('bcrypt verify gave the wrong answer');
}
times.sort((a, b) => a - b);
const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
console.log(`bcrypt verify in a worker (cost 10, ${ROUNDS} rounds): mean ${mean.toFixed(1)} ms, median ${times[ROUNDS >> 1].toFixed(1)} ms, max ${(times.at(-1) ?? 0).toFixed(1)} ms`);
await worker.terminate();
