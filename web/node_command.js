// zarvelo-node.js encrypt|decrypt [-a ALG|auto] [-k KEYFILE] [-f] SOURCE TARGET
// zarvelo-node.js identify [--mime] [-k KEYFILE] FILE...
// zarvelo-cli's single run and its identify, with their arguments and exit
// codes, over the page's module (the glue before this, zarvelo.wasm and
// libmagic's database zarvelo-magic.mgc.gz beside it).
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { spawnSync } = require('child_process');

const kProgram = 'zarvelo-node';
const kExit = { done: 0, failure: 1, usage: 2, noKey: 4, sourceNotOpened: 6, targetNotOpened: 7, targetExists: 11,
                notRecognised: 12, ambiguous: 13 };
const kAlgorithms = ['blowfish', 'des', 'gost', 'idea', 'loki91', 'rc4'];  // the core's order
const kAuto = kAlgorithms.length;  // the module's seventh choice: the judge's

function fail(message, code) {
    process.stderr.write(`${kProgram}: ${message}\n`);
    process.exit(code);
}

function usage(message) {
    fail(`${message}\nAufruf: ${kProgram} encrypt|decrypt [-a VERFAHREN] [-k SCHLÜSSELDATEI] [-f] QUELLE ZIEL\n`
         + `       ${kProgram} identify [--mime] [-k SCHLÜSSELDATEI] DATEI...`, kExit.usage);
}

function parse(argv) {
    const call = { algorithm: kAlgorithms.indexOf('idea'), force: false, mime: false, files: [] };
    const command = argv[0];
    if (command !== 'encrypt' && command !== 'decrypt' && command !== 'identify')
        usage('Unbekannter Befehl: ' + (command ?? '(keiner)'));
    call.identify = command === 'identify';
    call.direction = command === 'encrypt' ? 0 : 1;
    let keyFiles = 0;
    for (let i = 1; i < argv.length; ++i) {
        const arg = argv[i];
        const value = () => {
            if (i + 1 >= argv.length) usage(`Die Option ${arg} braucht einen Wert.`);
            return argv[++i];
        };
        if ((arg === '-a' || arg === '--algorithm') && !call.identify) {
            const name = value().toLowerCase();
            call.algorithm = name === 'auto' && call.direction === 1 ? kAuto : kAlgorithms.indexOf(name);
            if (call.algorithm < 0) usage('Unbekanntes Verfahren: ' + name);
        } else if (arg === '--mime' && call.identify) {
            call.mime = true;
        } else if (arg === '-k' || arg === '--key-file') {
            call.keyFile = value();
            if (++keyFiles > 1) usage('Die Option --key-file darf nur einmal angegeben werden.');
        } else if (arg === '-f' || arg === '--force') {
            call.force = true;
        } else if (arg.startsWith('-') && arg !== '-') {
            usage('Unbekannte Option: ' + arg);
        } else {
            call.files.push(arg);
        }
    }
    if (call.identify) {
        if (call.files.length === 0) usage('Erwartet wird mindestens eine DATEI.');
        if (call.keyFile === '-' && call.files.includes('-'))
            usage('Schlüsseldatei und Quelle können nicht beide die Standardeingabe sein.');
        return call;
    }
    if (call.files.length !== 2) usage('Erwartet werden QUELLE und ZIEL.');
    [call.source, call.target] = call.files;
    if (call.keyFile === '-' && call.source === '-')
        usage('Schlüsseldatei und Quelle können nicht beide die Standardeingabe sein.');
    return call;
}

// The first line, without its line end and a leading byte-order mark, as
// zarvelo-cli takes a key file.
function firstLine(bytes) {
    let text = bytes.toString('utf8');
    if (text.startsWith('\ufeff')) text = text.slice(1);
    const end = text.search(/\r?\n/);
    return end < 0 ? text : text.slice(0, end);
}

function readKey(call) {
    if (call.keyFile !== undefined) {
        try {
            return firstLine(fs.readFileSync(call.keyFile === '-' ? 0 : call.keyFile));
        } catch (e) {
            fail(`Konnte Schlüsseldatei nicht lesen! ${call.keyFile}: ${e.code ?? e.message}`, kExit.noKey);
        }
    }
    if (process.env.ZARVELO_KEY !== undefined) {
        const key = process.env.ZARVELO_KEY;
        delete process.env.ZARVELO_KEY;
        return key;
    }
    return promptKey(call.direction === 0);
}

// One line typed on the terminal with its echo off.
function ask(tty, text) {
    fs.writeSync(tty, text);
    spawnSync('stty', ['-echo'], { stdio: [tty, 'ignore', 'ignore'] });
    const bytes = [];
    const one = Buffer.alloc(1);
    try {
        for (;;) {
            const n = fs.readSync(tty, one, 0, 1, null);
            if (n === 0) return null;  // Ctrl-D
            if (one[0] === 0x0a) break;
            bytes.push(one[0]);
        }
    } finally {
        spawnSync('stty', ['echo'], { stdio: [tty, 'ignore', 'ignore'] });
        fs.writeSync(tty, '\n');
    }
    return Buffer.from(bytes).toString('utf8').replace(/\r$/, '');
}

// As zarvelo-cli asks: on the terminal, twice when encrypting (a typing
// error would lock the file away), an empty first answer not asked again.
function promptKey(confirm) {
    let tty;
    try {
        tty = fs.openSync('/dev/tty', 'r+');
    } catch (e) {
        fail('Kein Schlüssel: geben Sie --key-file DATEI an, setzen Sie ZARVELO_KEY oder starten Sie das Programm '
             + 'an einem Terminal.', kExit.noKey);
    }
    const key = ask(tty, 'Schlüssel: ');
    if (key === null) fail('Ausführung wurde abgebrochen.', kExit.noKey);
    if (confirm && key !== '' && ask(tty, 'Schlüssel wiederholen: ') !== key)
        fail('Die beiden eingegebenen Schlüssel stimmen nicht überein!', kExit.noKey);
    fs.closeSync(tty);
    return key;
}

// The source's descriptor and size (none for a stream), or its error.
function openSource(name) {
    if (name === '-') return { fd: 0, size: -1 };
    try {
        const fd = fs.openSync(name, 'r');
        const st = fs.fstatSync(fd);
        if (st.isDirectory()) {
            fs.closeSync(fd);
            return { error: 'EISDIR' };
        }
        return { fd, size: st.isFile() ? st.size : -1, mode: st.mode & 0o777 };
    } catch (e) {
        return { error: e.code ?? e.message };
    }
}

// A regular target is written beside it under a name of its own and put in
// place only when the run is done, so that a failed run leaves it as it was.
function openTarget(name, mode) {
    if (name === '-') return { fd: 1, direct: true };
    try {
        const st = fs.statSync(name, { throwIfNoEntry: false });
        if (st && !st.isFile()) return { fd: fs.openSync(name, 'w'), direct: true };
        if (st && st.isDirectory()) return { error: 'EISDIR' };
        const temp = path.join(path.dirname(name), `.${path.basename(name)}.${process.pid}.zarvelo-tmp`);
        return { fd: fs.openSync(temp, 'wx', mode ?? 0o666), temp };
    } catch (e) {
        return { error: e.code ?? e.message };
    }
}

function sameFile(a, b) {
    if (a === '-' || b === '-') return false;
    try {
        const x = fs.statSync(a);
        const y = fs.statSync(b);
        return x.dev === y.dev && x.ino === y.ino;
    } catch (e) {
        return false;
    }
}

async function loadModule() {
    const module = await ZarveloModule({
        wasmBinary: fs.readFileSync(path.join(__dirname, 'zarvelo.wasm')),
        print() {},
        printErr() {},
    });
    const database = zlib.gunzipSync(fs.readFileSync(path.join(__dirname, 'zarvelo-magic.mgc.gz')));
    if (database.length > 0) module.HEAPU8.set(database, module._zarvelo_magic_database(database.length));
    return module;
}

// The source's reads for the module, from a descriptor: in sequence for
// the transform, at an offset for the judge. `failed` keeps the last reason.
function sourceReads(source, state) {
    const attempt = (read) => {
        try {
            return read();
        } catch (e) {
            state.failed = e.code ?? e.message;
            return -1;
        }
    };
    return {
        read: (view) => attempt(() => fs.readSync(source.fd, view, 0, view.length, null)),
        readAt: (view, at) => attempt(() => fs.readSync(source.fd, view, 0, view.length, at)),
    };
}

// zarvelo-cli's identify: a line per file, in the order given, and the code
// of the gravest verdict.
async function identify(call, key) {
    const module = await loadModule();
    const rank = (c) => ([kExit.sourceNotOpened, 8].includes(c) ? 3 : c === kExit.notRecognised ? 2
                         : c === kExit.ambiguous ? 1 : 0);
    let code = kExit.done;
    for (const name of call.files) {
        const source = openSource(name);
        const state = {};
        module.zarveloFiles = { ...sourceReads(source, state), write: () => -1, finish: () => -1, progress: () => 1 };
        const reply = JSON.parse(module.ccall(
            'zarvelo_identify', 'string', ['string', 'string', 'number', 'string', 'number'],
            [key, name, source.size ?? -1, source.error ?? '', call.mime ? 1 : 0]));
        if (source.fd > 2) fs.closeSync(source.fd);
        if (reply.message !== undefined) fail(reply.message, reply.exitCode);  // the key's refusal
        process.stdout.write(`${name}: ${reply.line}\n`);
        if (rank(reply.exitCode) > rank(code)) code = reply.exitCode;
    }
    process.exitCode = code;
}

async function main() {
    const call = parse(process.argv.slice(2));
    const key = readKey(call);
    if (call.identify) return identify(call, key);
    if (!call.force && call.target !== '-') {
        const st = fs.statSync(call.target, { throwIfNoEntry: false });
        if (st && st.isFile() && !sameFile(call.source, call.target))
            fail(`Die Zieldatei ${call.target} gibt es schon; --force ersetzt sie.`, kExit.targetExists);
    }

    const module = await loadModule();
    // Two names of one file are one file to the run too.
    const same = sameFile(call.source, call.target);
    const source = same ? { error: 'same' } : openSource(call.source);
    const target = same || source.error ? {} : openTarget(call.target, source.mode);
    let failed = target.error ? null : undefined;
    const state = {};
    module.zarveloFiles = {
        ...sourceReads(source, state),
        write(view) {
            try {
                return fs.writeSync(target.fd, view, 0, view.length);
            } catch (e) {
                failed = e.code ?? e.message;
                return -1;
            }
        },
        finish() {
            try {
                if (!target.direct) fs.fsyncSync(target.fd);
                return 0;
            } catch (e) {
                failed = e.code ?? e.message;
                return -1;
            }
        },
        progress: () => 1,
    };
    // The streams' labels differ, as zarvelo-cli's do, so that "- -" is no
    // same file by its text.
    const label = (name, stream) => (name === '-' ? stream : name);
    const sourceLabel = label(call.source, '(Standardeingabe)');
    const targetLabel = same ? sourceLabel : label(call.target, '(Standardausgabe)');
    const reply = module.ccall(
        'zarvelo_run', 'string',
        ['number', 'number', 'string', 'string', 'string', 'number', 'number', 'number'],
        [call.direction, call.algorithm, key, sourceLabel, targetLabel, source.size ?? 0,
         source.error && !same ? 1 : 0, target.error ? 1 : 0]);
    const o = JSON.parse(reply);

    let code = o.exitCode;
    if (target.fd !== undefined && target.fd > 2) fs.closeSync(target.fd);
    if (target.temp) {
        if (code === kExit.done) {
            try {
                fs.renameSync(target.temp, call.target);
            } catch (e) {
                failed = e.code ?? e.message;
                code = kExit.failure;
            }
        }
        if (code !== kExit.done) fs.rmSync(target.temp, { force: true });
    }
    if (code !== kExit.done) {
        const sourceCodes = [kExit.sourceNotOpened, 8, 10];
        const targetCodes = [kExit.targetNotOpened, 9];
        const file = sourceCodes.includes(code) ? call.source : targetCodes.includes(code) ? call.target : '';
        const reason = code === kExit.sourceNotOpened ? source.error : code === kExit.targetNotOpened ? target.error
                                                                                                   : failed ?? state.failed;
        let line = o.message || o.caption || 'Konnte Zieldatei nicht umbenennen!';
        if (file) line += ' ' + file;
        if (reason) line += (file ? ': ' : ' ') + reason;
        process.stderr.write(`${o.status}\n${kProgram}: ${line}\n`);
    }
    process.exitCode = code;
}

main();
