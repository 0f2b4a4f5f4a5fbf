// Puts the page and the command for scripts together from the module:
//   node assemble.mjs BUILD_DIR SOURCE_DIR [MAGIC_DATABASE]
// BUILD_DIR holds zarvelo.js and zarvelo.wasm; it gets zarvelo.html (the
// module and libmagic's compiled database inlined, nothing else needed) and
// zarvelo-node.js (beside the .wasm and zarvelo-magic.mgc.gz). The page's
// texts are taken from the module, which has them from the dialog's
// resources and the core's messages.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const [buildDir, sourceDir, databaseFile] = process.argv.slice(2);
const read = (dir, name) => fs.readFileSync(path.join(dir, name), 'utf8');
const glue = read(buildDir, 'zarvelo.js');
const wasm = fs.readFileSync(path.join(buildDir, 'zarvelo.wasm'));

const factory = createRequire(import.meta.url)(path.resolve(buildDir, 'zarvelo.js'));
const module = await factory({ wasmBinary: wasm });
const texts = JSON.parse(module.UTF8ToString(module._zarvelo_texts()));

// The statics of the main dialog's template, in template order.
const [algorithms, copyright, source, , key] = texts.statics;
if (texts.statics.length !== 5 || !source.startsWith('Quelldatei') || !key.startsWith('Schl'))
    throw new Error('the main dialog\'s labels are not where the page expects them: ' + texts.statics.join(' | '));
const statics = { algorithms, copyright, source, key };

const escapeHtml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const plain = (s) => s.replace(/&(.)/g, '$1');
// What a screen reader or a test finds a control by: the label without its
// mnemonic and its colon.
const accessibleName = (s) => plain(s).replace(/:$/, '');
const mnemonic = (s) => (s.match(/&(.)/) || ['', ''])[1].toLowerCase();
const control = (id) => {
    if (!(id in texts.controls)) throw new Error('no control ' + id);
    return texts.controls[id];
};

// The six, and "erkennen" where the module has the judge: the algorithm
// that turns the file into content of a known kind.
const algorithmButtons = [...texts.algorithms, ...(texts.identify ? ['erkennen'] : [])]
    .map((name, index) => {
        const checked = name === 'IDEA' ? ' checked' : '';  // as the dialog opens
        return `    <label><input type="radio" name="algorithm" value="${index}"${checked}> ${escapeHtml(name)}</label>`;
    })
    .join('\n');

// gzip, which the browser's DecompressionStream inflates: some 8 MB of
// database in under 400 KB.
const database = databaseFile ? zlib.gzipSync(fs.readFileSync(databaseFile), { level: 9 }) : Buffer.alloc(0);
if (texts.identify !== !!databaseFile) throw new Error('the module\'s judge and the database go together');
fs.writeFileSync(path.join(buildDir, 'zarvelo-magic.mgc.gz'), database);

const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const safeInScript = (s) => s.replace(/<\/script/gi, '<\\/script').replace(/<!--/g, '<\\!--');
const script = safeInScript(`const TEXTS = ${JSON.stringify(texts)};\n` + read(sourceDir, 'page.js'));
const style = read(sourceDir, 'page.css');
const worker = safeInScript(`${glue}\nconst ZARVELO_WASM_BASE64 = "${wasm.toString('base64')}";\n`
                            + `const ZARVELO_MAGIC_BASE64 = "${database.toString('base64')}";\n${read(sourceDir, 'worker.js')}`);
// Nothing may be fetched or sent: no connection, no form, no frame, no
// image; only the page's own script and style run, and the worker made of
// the text in the page.
const csp = [
    "default-src 'none'",
    `script-src ${hash(script)} 'wasm-unsafe-eval'`,
    `style-src ${hash(style)}`,
    'worker-src blob:',
    "connect-src 'none'",
    "form-action 'none'",
    "base-uri 'none'",
].join('; ');

const replacements = {
    CSP: () => csp,
    STYLE: () => style,
    SCRIPT: () => script,
    WORKER: () => worker,
    ALGORITHMS: () => algorithmButtons,
};
const html = read(sourceDir, 'page.html').replace(/\{\{([^}]+)\}\}/g, (_, field) => {
    if (field in replacements) return replacements[field]();
    const [kind, a, b] = field.split(':');
    if (kind === 'title') return escapeHtml(texts.title);
    if (kind === 'version') return escapeHtml(texts.version);
    if (kind === 'static') return escapeHtml(statics[a]);
    if (kind === 'name' && a === 'static') return escapeHtml(accessibleName(statics[b]));
    if (kind === 'text') return escapeHtml(plain(control(a)));
    if (kind === 'key') return escapeHtml(mnemonic(control(a)));
    throw new Error('unknown field {{' + field + '}} in page.html');
});
fs.writeFileSync(path.join(buildDir, 'zarvelo.html'), html);

const command = `#!/usr/bin/env node\n${glue}\n${read(sourceDir, 'node_command.js')}`;
fs.writeFileSync(path.join(buildDir, 'zarvelo-node.js'), command, { mode: 0o755 });
