// The page's module timing its own runs, for bench/web_bench.cpp:
//   node bench/web_bench.mjs BUILD_DIR encrypt|decrypt ALGORITHM KEY SOURCE REPEATS
// ALGORITHM indexes the core's order. Each run is the page's: zarvelo_run
// over the source in memory, its output dropped; the script side's copies
// in and out count, as they do in the page. Prints the seconds of each run
// as a JSON array; exit code 1 when a run fails.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [buildDir, direction, algorithm, key, sourceFile, repeats] = process.argv.slice(2);
const factory = createRequire(import.meta.url)(path.resolve(buildDir, 'zarvelo.js'));
const module = await factory({ wasmBinary: fs.readFileSync(path.join(buildDir, 'zarvelo.wasm')),
                               print() {}, printErr() {} });
const source = fs.readFileSync(sourceFile);
let offset = 0;
module.zarveloFiles = {
    read(view) {
        const n = Math.min(view.length, source.length - offset);
        view.set(source.subarray(offset, offset + n));
        offset += n;
        return n;
    },
    readAt: () => -1,
    write: (view) => view.length,
    finish: () => 0,
    progress: () => 1,
};
const seconds = [];
for (let i = 0; i < Number(repeats); ++i) {
    offset = 0;
    const begin = process.hrtime.bigint();
    const reply = JSON.parse(module.ccall(
        'zarvelo_run', 'string', ['number', 'number', 'string', 'string', 'string', 'number', 'number', 'number'],
        [direction === 'encrypt' ? 0 : 1, Number(algorithm), key, 'in', 'out', source.length, 0, 0]));
    seconds.push(Number(process.hrtime.bigint() - begin) / 1e9);
    if (!reply.succeeded) {
        process.stderr.write(`web_bench: ${reply.status} ${reply.message}\n`);
        process.exit(1);
    }
}
process.stdout.write(JSON.stringify(seconds) + '\n');
