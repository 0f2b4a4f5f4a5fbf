// The page's worker: the module's glue, ZARVELO_WASM_BASE64 and
// ZARVELO_MAGIC_BASE64 (libmagic's database, gzipped; empty without the
// judge) come before this (assemble.mjs). One run per message; the page ends
// a run by ending the worker, so nothing here waits for a message while a
// run goes on.
'use strict';

const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

// The database inflated into the module's memory, where its judge reads it.
async function loadDatabase(module) {
    if (ZARVELO_MAGIC_BASE64 === '') return;
    const inflated = new Blob([fromBase64(ZARVELO_MAGIC_BASE64)]).stream()
        .pipeThrough(new DecompressionStream('gzip'));
    const bytes = new Uint8Array(await new Response(inflated).arrayBuffer());
    module.HEAPU8.set(bytes, module._zarvelo_magic_database(bytes.length));
}

const zarveloReady = ZarveloModule({ wasmBinary: fromBase64(ZARVELO_WASM_BASE64), print() {}, printErr() {} })
    .then(async (module) => {
        await loadDatabase(module);
        return module;
    });

// The source is read in slices, never whole. Each written piece goes to the
// page for the file the user chose, or, where the browser cannot write
// files, into a Blob of its own at once, which the browser keeps outside
// this heap (on disk, when large), so that this memory does not grow with
// the file.
function serveFiles(job) {
    const file = job.file;
    const reader = new FileReaderSync();
    const parts = [];
    let offset = 0;
    let lastReport = -1;
    return {
        parts,
        readAt(view, at) {
            const end = Math.min(file.size, at + view.length);
            if (at >= end) return 0;
            try {
                const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(at, end)));
                view.set(bytes);
                return bytes.length;
            } catch (e) {
                return -1;
            }
        },
        read(view) {
            if (offset >= file.size) return 0;
            const end = Math.min(file.size, offset + view.length);
            try {
                const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, end)));
                view.set(bytes);
                offset += bytes.length;
                return bytes.length;
            } catch (e) {
                return -1;  // the file changed or went away since it was chosen
            }
        },
        write(view) {
            if (job.stream) {
                // To the page, which writes it to the file the user chose.
                const bytes = view.slice();
                postMessage({ kind: 'chunk', bytes }, [bytes.buffer]);
            } else {
                parts.push(new Blob([view]));
            }
            return view.length;
        },
        finish() {
            return 0;
        },
        progress(done, total) {
            const percent = total > 0 ? Math.floor((100 * done) / total) : 0;
            if (percent !== lastReport) {
                lastReport = percent;
                postMessage({ kind: 'progress', done, total });
            }
            return 1;
        },
    };
}

onmessage = async (event) => {
    const job = event.data;
    const module = await zarveloReady;
    if (job.kind === 'targetName') {
        const name = module.ccall('zarvelo_target_name', 'string', ['string', 'number', 'number'],
                                  [job.name, job.direction, job.algorithm]);
        postMessage({ kind: 'targetName', name });
        return;
    }
    const files = job.file ? serveFiles(job) : { parts: [], read: () => -1, readAt: () => -1, write: () => -1,
                                                 finish: () => -1, progress: () => 1 };
    module.zarveloFiles = files;
    let targetName = job.file
        ? module.ccall('zarvelo_target_name', 'string', ['string', 'number', 'number'],
                       [job.file.name, job.direction, job.algorithm])
        : '';
    const reply = module.ccall(
        'zarvelo_run', 'string',
        ['number', 'number', 'string', 'string', 'string', 'number', 'number', 'number'],
        [job.direction, job.algorithm, job.key, job.file ? job.file.name : '', '(Download) ' + targetName,
         job.file ? job.file.size : 0, job.file ? 0 : 1, 0]);
    const outcome = JSON.parse(reply);
    // Named by the algorithm the judge found, where it found one.
    if (outcome.identifiedAlgorithm >= 0)
        targetName = module.ccall('zarvelo_target_name', 'string', ['string', 'number', 'number'],
                                  [job.file.name, job.direction, outcome.identifiedAlgorithm]);
    const heap = module.HEAPU8.length;
    const result = outcome.succeeded && !job.stream ? new Blob(files.parts, { type: 'application/octet-stream' }) : null;
    files.parts.length = 0;
    postMessage({ kind: 'outcome', outcome, result, targetName, heap });
};
