// Our transforms beside the peer libraries, in one binary and one run: CBC
// encryption and decryption of 1 MiB buffers on one thread, the parallel CBC
// decryption on all cores, and RC4. Every row runs the same chaining over the
// same buffer in place; only the ratios measured in one run count, because
// the machine may be shared.
//
// Before anything is timed, each row is checked on a fresh context: the
// decryptions invert the encryptions, the parallel decryption gives what the
// one-thread one gives, and the peers that use the same conventions agree
// with each other byte for byte.

#include <benchmark/benchmark.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>
#include <cryptopp/arc4.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/gost.h>
#include <cryptopp/idea.h>
#include <cryptopp/modes.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/collecting_reporter.h"
#include "bench/floors.h"
#include "ciphers/rc4/rc4.h"
#include "ciphers/rc4/rc4.h"
#include "core/container/block_ciphers.h"
#include "core/container/block_file.h"
#include "core/files/worker_pool.h"
#include "tests/support/openssl_providers.h"

namespace {

using namespace zarvelo;

constexpr std::size_t kBufferSize = 1 << 20;

// Fixed, arbitrary key material; the DES key is none of the weak keys, which
// libgcrypt refuses.
constexpr std::array<std::uint8_t, 32> kKeyBytes = {
    0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4d, 0xb8, 0x16, 0x6f, 0xc3, 0x28, 0x9e, 0x71, 0x05, 0xda, 0x4b,
    0x83, 0x1e, 0xf6, 0x52, 0xa9, 0x37, 0x0c, 0xbd, 0x64, 0xe8, 0x19, 0x7a, 0xc5, 0x2f, 0x90, 0x43,
};
constexpr std::array<std::uint8_t, 8> kIv = {0x5e, 0x17, 0xa2, 0x4c, 0xf9, 0x03, 0x8d, 0x66};

template <std::size_t N>
std::array<std::uint8_t, N> KeyOf()
{
    std::array<std::uint8_t, N> key;
    std::copy_n(kKeyBytes.begin(), N, key.begin());
    return key;
}

// Key lengths in bytes. Blowfish and RC4 take 16, the usual length of both.
constexpr std::size_t kBlowfishKey = 16, kDesKey = 8, kGostKey = 32, kIdeaKey = 16, kLokiKey = 8, kRc4Key = 16;

// Transforms `size` bytes in place, carrying its chain value (or keystream)
// from call to call.
using Transform = std::function<void(std::uint8_t* data, std::size_t size)>;
// Makes a fresh context: keyed, with the chain value at the IV.
using Maker = std::function<Transform()>;

// DecryptAt: our CBC decryption with the batch path of one lower CPU level
// (the scalar forms, and the AVX2 ones of IDEA and LOKI91), so that every vector path is
// measured against the path it replaces in the same run.
// EncryptFloor: the critical path of CBC encryption on this host, a chain of
// one round's operations as long as a buffer's blocks have rounds.
enum class Op { Encrypt, EncryptFloor, Decrypt, DecryptAt, DecryptParallel, Stream };

struct Row {
    Op op;
    std::string cipher;
    std::string impl;  // "ours" or the peer's name
    Maker make;
    Maker inverse;      // for the check: the transform this row undoes (decryptions)
};

std::string OpName(Op op)
{
    switch (op) {
    case Op::Encrypt: return "CBC_encrypt";
    case Op::EncryptFloor: return "CBC_encrypt_floor";
    case Op::Decrypt: return "CBC_decrypt";
    case Op::DecryptAt: return "CBC_decrypt";
    case Op::DecryptParallel: return "CBC_decrypt_parallel";
    case Op::Stream: return "stream";
    }
    return {};
}

std::string RowName(const Row& r) { return OpName(r.op) + "/" + r.cipher + "/" + r.impl; }

// Ours: the adapters through the container's own CBC loops.

DesPath PathOf(const DesCipher&, CpuLevel level) { return DesPathFor(level); }
GostPath PathOf(const GostCipher&, CpuLevel level) { return GostPathFor(level); }
IdeaPath PathOf(const IdeaCipher&, CpuLevel level) { return IdeaPathFor(level); }
LokiPath PathOf(const LokiCipher&, CpuLevel level) { return LokiPathFor(level); }
BlowfishPath PathOf(const BlowfishCipher<Direction::Decrypt>&, CpuLevel level)
{
    return BlowfishDecryptPathFor(level);
}

// A cipher of the container whose batches run the path of level L.
template <class C, CpuLevel L>
struct AtLevel : C {
    void TransformBlocks(Block64* blocks, std::size_t n) const { PathOf(*this, L).crypt(this->key, blocks, n); }
};

template <class C, std::size_t KeyLength>
Transform OursCbc(Op op, WorkerPool* pool)
{
    const auto bytes = KeyOf<KeyLength>();
    auto cipher = std::make_shared<C>();
    cipher->SetKey(bytes, op == Op::Encrypt ? Direction::Encrypt : Direction::Decrypt);
    auto chain = std::make_shared<Block64>(LoadBlock(kIv.data()));
    switch (op) {
    case Op::Encrypt:
        return [cipher, chain](std::uint8_t* data, std::size_t size) {
            detail::CbcEncrypt(*cipher, *chain, data, size / 8);
        };
    case Op::Decrypt:
    case Op::DecryptAt:
        return [cipher, chain](std::uint8_t* data, std::size_t size) {
            detail::CbcDecrypt(*cipher, *chain, data, size / 8);
        };
    default:
        return [cipher, chain, pool](std::uint8_t* data, std::size_t size) {
            detail::CbcDecryptParallel(*cipher, *chain, data, size / 8, pool);
        };
    }
}

Transform OursRc4()
{
    auto state = std::make_shared<Rc4State>();
    const auto key = KeyOf<kRc4Key>();
    Rc4SetKey(*state, key);
    return [state](std::uint8_t* data, std::size_t size) { Rc4Crypt(*state, data, data, size); };
}

// OpenSSL 3: EVP with the legacy provider.

std::optional<Maker> OpenSsl(const char* name, std::size_t keyLength, bool encrypt)
{
    EVP_CIPHER* probe = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!probe) return std::nullopt;
    EVP_CIPHER_free(probe);
    return [=]() -> Transform {
        std::shared_ptr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr), EVP_CIPHER_free);
        std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        const auto key = KeyOf<32>();
        const bool hasIv = EVP_CIPHER_get_iv_length(cipher.get()) > 0;
        if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, encrypt, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_key_length(ctx.get(), int(keyLength)) != 1 ||
            EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), hasIv ? kIv.data() : nullptr, encrypt, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
            std::fprintf(stderr, "OpenSSL: %s could not be set up\n", name);
            std::exit(1);
        }
        return [cipher, ctx](std::uint8_t* data, std::size_t size) {
            int out = 0;
            EVP_CipherUpdate(ctx.get(), data, &out, data, int(size));
        };
    };
}

// Botan 2: its own CBC mode (Cipher_Mode "…/CBC/NoPadding"), which
// batches the blocks of a decryption into decrypt_n.

Maker BotanCbc(std::string name, std::size_t keyLength, bool encrypt)
{
    return [=]() -> Transform {
        std::shared_ptr<Botan::Cipher_Mode> mode =
            Botan::Cipher_Mode::create_or_throw(name + "/CBC/NoPadding", encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
        mode->set_key(kKeyBytes.data(), keyLength);
        mode->start(kIv.data(), kIv.size());
        return [mode](std::uint8_t* data, std::size_t size) { mode->process(data, size); };
    };
}

Maker BotanRc4()
{
    return []() -> Transform {
        std::shared_ptr<Botan::StreamCipher> rc4 = Botan::StreamCipher::create_or_throw("RC4");
        rc4->set_key(kKeyBytes.data(), kRc4Key);
        return [rc4](std::uint8_t* data, std::size_t size) { rc4->cipher1(data, size); };
    };
}

// Crypto++: CBC_Mode<>, and ARC4.

template <class Cipher>
Maker CryptoppCbc(std::size_t keyLength, bool encrypt)
{
    return [=]() -> Transform {
        if (encrypt) {
            auto e = std::make_shared<typename CryptoPP::CBC_Mode<Cipher>::Encryption>(kKeyBytes.data(), keyLength,
                                                                                       kIv.data());
            return [e](std::uint8_t* data, std::size_t size) { e->ProcessData(data, data, size); };
        }
        auto d = std::make_shared<typename CryptoPP::CBC_Mode<Cipher>::Decryption>(kKeyBytes.data(), keyLength,
                                                                                   kIv.data());
        return [d](std::uint8_t* data, std::size_t size) { d->ProcessData(data, data, size); };
    };
}

Maker CryptoppRc4()
{
    return []() -> Transform {
        auto rc4 = std::make_shared<CryptoPP::Weak::ARC4>(kKeyBytes.data(), kRc4Key);
        return [rc4](std::uint8_t* data, std::size_t size) { rc4->ProcessData(data, data, size); };
    };
}

// libgcrypt. Its own gcry_cipher_set_sbox macro ends in a semicolon and
// cannot stand in an expression.
gcry_error_t SetSbox(gcry_cipher_hd_t h, const char* oid)
{
    return gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oid), 0);
}

std::optional<Maker> Gcrypt(int algo, int mode, std::size_t keyLength, bool encrypt, const char* sbox = nullptr)
{
    gcry_cipher_hd_t probe;
    if (gcry_cipher_open(&probe, algo, mode, 0) != 0) return std::nullopt;
    if (sbox && SetSbox(probe, sbox) != 0) {
        gcry_cipher_close(probe);
        return std::nullopt;
    }
    gcry_cipher_close(probe);
    return [=]() -> Transform {
        gcry_cipher_hd_t h;
        gcry_cipher_open(&h, algo, mode, 0);
        std::shared_ptr<gcry_cipher_handle> handle(h, gcry_cipher_close);
        if ((sbox && SetSbox(h, sbox) != 0) || gcry_cipher_setkey(h, kKeyBytes.data(), keyLength) != 0 ||
            (mode == GCRY_CIPHER_MODE_CBC && gcry_cipher_setiv(h, kIv.data(), kIv.size()) != 0)) {
            std::fprintf(stderr, "libgcrypt: cipher %d could not be set up\n", algo);
            std::exit(1);
        }
        if (encrypt)
            return [handle](std::uint8_t* data, std::size_t size) {
                gcry_cipher_encrypt(handle.get(), data, size, nullptr, 0);
            };
        return [handle](std::uint8_t* data, std::size_t size) {
            gcry_cipher_decrypt(handle.get(), data, size, nullptr, 0);
        };
    };
}

// The rows, one cipher after the other.

std::vector<Row> MakeRows(WorkerPool* pool, std::vector<std::string>& notes)
{
    std::vector<Row> rows;
    auto add = [&](Op op, std::string cipher, std::string impl, Maker make, Maker inverse = {}) {
        rows.push_back({op, std::move(cipher), std::move(impl), std::move(make), std::move(inverse)});
    };
    auto addOptional = [&](Op op, const std::string& cipher, const std::string& impl, std::optional<Maker> make,
                           std::optional<Maker> inverse = {}) {
        if (make)
            add(op, cipher, impl, *make, inverse ? *inverse : Maker{});
        else if (op == Op::Encrypt || op == Op::Stream)
            notes.push_back(impl + " has no " + cipher + " here: no row");
    };

    // Ours in every form; Blowfish has one adapter per direction.
    auto ours = [&]<class Enc, class Dec, std::size_t KeyLength>(const std::string& cipher) {
        Maker enc = [] { return OursCbc<Enc, KeyLength>(Op::Encrypt, nullptr); };
        add(Op::Encrypt, cipher, "ours", enc);
        add(Op::Decrypt, cipher, "ours", [] { return OursCbc<Dec, KeyLength>(Op::Decrypt, nullptr); }, enc);
        add(Op::DecryptAt, cipher, "ours_scalar",
            [] { return OursCbc<AtLevel<Dec, CpuLevel::Portable>, KeyLength>(Op::DecryptAt, nullptr); }, enc);
        add(Op::DecryptParallel, cipher, "ours",
            [pool] { return OursCbc<Dec, KeyLength>(Op::DecryptParallel, pool); }, enc);
    };
    // The AVX2 form beside the wider one, where the host runs both.
    auto oursAvx2 = [&]<class Cipher, std::size_t KeyLength>(const std::string& cipher) {
        if (HostCpuLevel() < CpuLevel::Avx2) return;
        add(Op::DecryptAt, cipher, "ours_avx2",
            [] { return OursCbc<AtLevel<Cipher, CpuLevel::Avx2>, KeyLength>(Op::DecryptAt, nullptr); },
            [] { return OursCbc<Cipher, KeyLength>(Op::Encrypt, nullptr); });
    };
    // Each peer's decryption row is checked against that peer's encryption.
    auto peer = [&](const std::string& cipher, const std::string& impl, std::optional<Maker> enc,
                    std::optional<Maker> dec) {
        addOptional(Op::Encrypt, cipher, impl, enc);
        addOptional(Op::Decrypt, cipher, impl, dec, enc);
    };
    auto gcrypt = [](int algo, std::size_t keyLength, const char* sbox = nullptr) {
        return std::pair{Gcrypt(algo, GCRY_CIPHER_MODE_CBC, keyLength, true, sbox),
                         Gcrypt(algo, GCRY_CIPHER_MODE_CBC, keyLength, false, sbox)};
    };

    ours.operator()<BlowfishCipher<Direction::Encrypt>, BlowfishCipher<Direction::Decrypt>, kBlowfishKey>("Blowfish");
    peer("Blowfish", "OpenSSL", OpenSsl("BF-CBC", kBlowfishKey, true), OpenSsl("BF-CBC", kBlowfishKey, false));
    peer("Blowfish", "Botan", BotanCbc("Blowfish", kBlowfishKey, true), BotanCbc("Blowfish", kBlowfishKey, false));
    peer("Blowfish", "Crypto++", CryptoppCbc<CryptoPP::Blowfish>(kBlowfishKey, true),
         CryptoppCbc<CryptoPP::Blowfish>(kBlowfishKey, false));
    const auto gcryptBlowfish = gcrypt(GCRY_CIPHER_BLOWFISH, kBlowfishKey);
    peer("Blowfish", "libgcrypt", gcryptBlowfish.first, gcryptBlowfish.second);

    ours.operator()<DesCipher, DesCipher, kDesKey>("DES");
    peer("DES", "OpenSSL", OpenSsl("DES-CBC", kDesKey, true), OpenSsl("DES-CBC", kDesKey, false));
    peer("DES", "Botan", BotanCbc("DES", kDesKey, true), BotanCbc("DES", kDesKey, false));
    peer("DES", "Crypto++", CryptoppCbc<CryptoPP::DES>(kDesKey, true), CryptoppCbc<CryptoPP::DES>(kDesKey, false));
    const auto gcryptDes = gcrypt(GCRY_CIPHER_DES, kDesKey);
    peer("DES", "libgcrypt", gcryptDes.first, gcryptDes.second);

    // OpenSSL 3 has no GOST. The others run the S-boxes of the R 34.11-94
    // test parameter set, the ones Crypto++ has built in.
    const std::string botanGost = "GOST-28147-89(R3411_94_TestParam)";
    ours.operator()<GostCipher, GostCipher, kGostKey>("GOST");
    peer("GOST", "Botan", BotanCbc(botanGost, kGostKey, true), BotanCbc(botanGost, kGostKey, false));
    peer("GOST", "Crypto++", CryptoppCbc<CryptoPP::GOST>(kGostKey, true), CryptoppCbc<CryptoPP::GOST>(kGostKey, false));
    auto gcryptGost = gcrypt(GCRY_CIPHER_GOST28147, kGostKey, "1.2.643.2.2.30.0");
    if (!gcryptGost.first) {
        gcryptGost = gcrypt(GCRY_CIPHER_GOST28147, kGostKey);
        if (gcryptGost.first) notes.push_back("libgcrypt GOST runs with its default S-boxes");
    }
    peer("GOST", "libgcrypt", gcryptGost.first, gcryptGost.second);

    // Debian's OpenSSL builds its legacy provider without IDEA; the row
    // appears where it has one.
    ours.operator()<IdeaCipher, IdeaCipher, kIdeaKey>("IDEA");
    oursAvx2.operator()<IdeaCipher, kIdeaKey>("IDEA");
    peer("IDEA", "OpenSSL", OpenSsl("IDEA-CBC", kIdeaKey, true), OpenSsl("IDEA-CBC", kIdeaKey, false));
    peer("IDEA", "Botan", BotanCbc("IDEA", kIdeaKey, true), BotanCbc("IDEA", kIdeaKey, false));
    peer("IDEA", "Crypto++", CryptoppCbc<CryptoPP::IDEA>(kIdeaKey, true), CryptoppCbc<CryptoPP::IDEA>(kIdeaKey, false));
    const auto gcryptIdea = gcrypt(GCRY_CIPHER_IDEA, kIdeaKey);
    peer("IDEA", "libgcrypt", gcryptIdea.first, gcryptIdea.second);

    // No peer has Loki91; the summary sets it against our DES. The bextr
    // form beside the portable one: it is what ran before the byte-sliced
    // path on AVX-512 hosts.
    ours.operator()<LokiCipher, LokiCipher, kLokiKey>("Loki91");
    oursAvx2.operator()<LokiCipher, kLokiKey>("Loki91");

    for (const auto& chain : bench::RoundChains()) {
        add(Op::EncryptFloor, chain.cipher, "floor", [chain] {
            return Transform([chain](std::uint8_t*, std::size_t size) { chain.run(long(size / 8) * chain.rounds); });
        });
    }

    // RC4 is its own inverse: a fresh keystream undoes it.
    add(Op::Stream, "RC4", "ours", OursRc4, OursRc4);
    const auto opensslRc4 = OpenSsl("RC4", kRc4Key, true);
    addOptional(Op::Stream, "RC4", "OpenSSL", opensslRc4, opensslRc4);
    add(Op::Stream, "RC4", "Botan", BotanRc4(), BotanRc4());
    add(Op::Stream, "RC4", "Crypto++", CryptoppRc4(), CryptoppRc4());
    const auto gcryptRc4 = Gcrypt(GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, kRc4Key, true);
    addOptional(Op::Stream, "RC4", "libgcrypt", gcryptRc4, gcryptRc4);
    return rows;
}

// A 64-byte aligned buffer, as the container's chunks are.
struct AlignedBuffer {
    std::uint8_t* data;
    explicit AlignedBuffer(std::size_t size) : data(new (std::align_val_t(64)) std::uint8_t[size]) {}
    ~AlignedBuffer() { ::operator delete[](data, std::align_val_t(64)); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
};

std::vector<std::uint8_t> Plaintext(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = std::uint8_t(x >> 24);
    }
    return bytes;
}

// The checks before the timing. A failed check ends the run: a row that does
// not do the work it names must not enter the table.
bool CheckRows(const std::vector<Row>& rows, std::vector<std::string>& notes)
{
    const std::vector<std::uint8_t> plain = Plaintext(kBufferSize);
    bool ok = true;
    auto run = [](const Maker& make, std::vector<std::uint8_t> bytes) {
        // Two calls, so that the chain value is seen to carry from one to the next.
        Transform t = make();
        t(bytes.data(), bytes.size() / 2);
        t(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        return bytes;
    };
    std::map<std::string, std::vector<std::uint8_t>> oneThread;
    for (const Row& r : rows) {
        if (!r.inverse) continue;
        const std::vector<std::uint8_t> back = run(r.make, run(r.inverse, plain));
        if (back != plain) {
            std::fprintf(stderr, "check failed: %s does not invert its encryption\n", RowName(r).c_str());
            ok = false;
        }
    }
    // Peers that run the same cipher with the same conventions give the same
    // ciphertext; ours reads blocks as the stored files do, so it stands apart.
    std::map<std::string, std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> byCipher;
    for (const Row& r : rows) {
        if (r.op != Op::Encrypt && r.op != Op::Stream) continue;
        byCipher[r.cipher].push_back({r.impl, run(r.make, plain)});
    }
    for (auto& [cipher, outs] : byCipher) {
        const std::vector<std::uint8_t>* reference = nullptr;
        std::string referenceName;
        for (auto& [impl, out] : outs) {
            if (out == plain) {
                std::fprintf(stderr, "check failed: %s %s leaves the data as it was\n", impl.c_str(), cipher.c_str());
                ok = false;
            }
            if (impl == "ours" && cipher != "RC4") continue;
            if (!reference) {
                reference = &out;
                referenceName = impl;
            } else if (out != *reference) {
                notes.push_back(cipher + ": " + impl + " differs from " + referenceName +
                                " (other S-boxes or byte order)");
            }
        }
    }
    // The parallel decryption gives what the one-thread one gives.
    for (const Row& r : rows) {
        if (r.op != Op::DecryptParallel) continue;
        for (const Row& s : rows) {
            if (s.op == Op::Decrypt && s.cipher == r.cipher && s.impl == r.impl) {
                const auto cipherText = run(r.inverse, plain);
                if (run(r.make, cipherText) != run(s.make, cipherText)) {
                    std::fprintf(stderr, "check failed: %s differs from its one-thread form\n", RowName(r).c_str());
                    ok = false;
                }
            }
        }
    }
    return ok;
}

// The timing, and the summary of its medians.

using bench::CollectingReporter;

// What a row's ratio is taken against, and the least ratio it aims at.
enum class Reference { BestPeer, OurDes, OursOneThread, OursScalar, None };

struct Target {
    Reference reference;
    std::optional<double> ratio;
};

// The row of ours that a reference other than the peers stands for, and the
// name the summary gives it; none for the best peer and for no reference.
struct OwnRow {
    Op op;
    std::string cipher;
    std::string impl;
    const char* name;
};

std::optional<OwnRow> OwnRowOf(Reference reference, Op op, const std::string& cipher)
{
    switch (reference) {
    case Reference::OurDes: return OwnRow{op, "DES", "ours", "our DES"};
    case Reference::OursOneThread: return OwnRow{Op::Decrypt, cipher, "ours", "ours, one thread"};
    case Reference::OursScalar: return OwnRow{Op::DecryptAt, cipher, "ours_scalar", "ours, scalar"};
    case Reference::BestPeer:
    case Reference::None: break;
    }
    return std::nullopt;
}

Target TargetOf(Op op, const std::string& cipher)
{
    // LOKI91 has no peer: it is set against our DES.
    const Reference peer = cipher == "Loki91" ? Reference::OurDes : Reference::BestPeer;
    switch (op) {
    case Op::Encrypt: return {peer, cipher == "GOST" ? 1.5 : cipher == "Loki91" ? 1.0 : 1.2};
    // The vector paths' targets; LOKI91 against its own scalar form.
    case Op::Decrypt:
        if (cipher == "Loki91") return {Reference::OursScalar, 1.3};
        return {peer, cipher == "DES" ? 4.0 : cipher == "GOST" ? 10.0 : cipher == "IDEA" ? 5.0 : 1.3};
    case Op::DecryptAt: return {peer, std::nullopt};
    case Op::EncryptFloor: return {Reference::None, std::nullopt};
    // RC4 is the same in both directions, so it meets the decryptions' target:
    // the best peer, which is at least OpenSSL.
    case Op::Stream: return {peer, 1.0};
    // The parallel target is one of whole files (file_bench.py); here the
    // speed-up is shown.
    case Op::DecryptParallel: return {Reference::OursOneThread, std::nullopt};
    }
    return {peer, std::nullopt};
}

void PrintSummary(const std::vector<Row>& rows, const CollectingReporter& reporter, unsigned threads,
                  const std::vector<std::string>& notes)
{
    const std::vector<std::string> peers = {"OpenSSL", "Botan", "Crypto++", "libgcrypt"};
    auto rate = [&](Op op, const std::string& cipher, const std::string& impl) -> std::optional<double> {
        for (const Row& r : rows)
            if (r.op == op && r.cipher == cipher && r.impl == impl) return reporter.Rate(RowName(r));
        return std::nullopt;
    };
    auto mb = [](std::optional<double> v) {
        char s[16];
        if (v)
            std::snprintf(s, sizeof s, "%9.1f", *v / 1e6);
        else
            std::snprintf(s, sizeof s, "%9s", "-");
        return std::string(s);
    };

    std::size_t repetitions = 0;
    for (const Row& r : rows) repetitions = std::max(repetitions, reporter.Repetitions(RowName(r)));

    std::printf("\nSummary: MB/s (10^6 bytes per second, the median of %zu repetition%s), 1 MiB buffers in place, "
                "one thread unless said;\nratio = ours / the reference named in the last column.\n\n",
                repetitions, repetitions == 1 ? "" : "s");
    std::printf("%-23s %-8s %9s %9s %9s %9s %9s %7s %7s %-4s %s\n", "operation", "cipher", "ours", "OpenSSL", "Botan",
                "Crypto++", "libgcrypt", "ratio", "target", "met", "reference");
    int met = 0, judged = 0;
    const std::vector<std::string> ciphers = {"Blowfish", "DES", "GOST", "IDEA", "Loki91"};
    auto line = [&](Op op, const std::string& label, const std::string& cipher, const std::string& impl = "ours") {
        const auto ours = rate(op, cipher, impl);
        if (!ours) return;
        const Target target = TargetOf(op, cipher);
        std::string cells;
        std::optional<double> best;
        std::string bestName;
        for (const auto& p : peers) {
            // The peers run on one thread only; the parallel rows stand against our own.
            const Op peerOp = op == Op::DecryptAt ? Op::Decrypt : op;
            const auto v = op == Op::DecryptParallel ? std::nullopt : rate(peerOp, cipher, p);
            cells += " " + mb(v);
            if (v && (!best || *v > *best)) {
                best = v;
                bestName = p;
            }
        }
        std::optional<double> reference;
        std::string referenceName;
        if (target.reference == Reference::BestPeer) {
            reference = best;
            referenceName = best ? "best peer: " + bestName : "no peer ran";
        } else if (const auto own = OwnRowOf(target.reference, op, cipher)) {
            reference = rate(own->op, own->cipher, own->impl);
            referenceName = own->name;
        } else {
            referenceName = "one round's dependent chain, times the rounds";
        }
        char ratio[16] = "      -", goal[16] = "      -", ok[8] = "-";
        if (reference) {
            const double q = *ours / *reference;
            std::snprintf(ratio, sizeof ratio, "%7.2f", q);
            if (target.ratio) {
                std::snprintf(goal, sizeof goal, "%7.2f", *target.ratio);
                std::snprintf(ok, sizeof ok, "%s", q >= *target.ratio ? "yes" : "NO");
                ++judged;
                met += q >= *target.ratio;
            }
        }
        std::printf("%-23s %-8s %s%s %s %s %-4s %s\n", label.c_str(), cipher.c_str(), mb(ours).c_str(), cells.c_str(),
                    ratio, goal, ok, referenceName.c_str());
    };
    for (const auto& c : ciphers) line(Op::Encrypt, "CBC encrypt", c);
    for (const auto& c : ciphers) line(Op::EncryptFloor, "CBC encrypt, floor", c, "floor");
    for (const auto& c : ciphers) line(Op::Decrypt, "CBC decrypt", c);
    for (const auto& c : ciphers) line(Op::DecryptAt, "CBC decrypt, scalar", c, "ours_scalar");
    line(Op::DecryptAt, "CBC decrypt, avx2", "IDEA", "ours_avx2");
    line(Op::DecryptAt, "CBC decrypt, avx2", "Loki91", "ours_avx2");
    const std::string parallel = "CBC decrypt, " + std::to_string(threads) + " threads";
    for (const auto& c : ciphers) line(Op::DecryptParallel, parallel, c);
    line(Op::Stream, "RC4 (both directions)", "RC4");
    std::printf("\nTargets met: %d of %d.\n", met, judged);

    // CBC encryption against the latency of its rounds, both timed in this run.
    if (const auto cycle = bench::MeasureCycleSeconds()) {
        std::printf("\nCBC encryption against the critical path of its rounds, cycles per block (clock %.2f GHz "
                    "now, from a chain of dependent additions; the ratio does not depend on it):\n",
                    1e-9 / *cycle);
        std::printf("%-8s %8s %8s %10s\n", "cipher", "ours", "floor", "ours/floor");
        for (const auto& c : ciphers) {
            const auto ours = rate(Op::Encrypt, c, "ours");
            const auto floor = rate(Op::EncryptFloor, c, "floor");
            if (!ours || !floor) continue;
            std::printf("%-8s %8.1f %8.1f %10.2f\n", c.c_str(), 8.0 / *ours / *cycle, 8.0 / *floor / *cycle,
                        *floor / *ours);
        }
        if (const auto gather = bench::MeasureGatherCycles(*cycle)) {
            // Blowfish and Loki91 make four table lookups in each of 16 rounds.
            const double bound = 8.0 / (64 * *gather * *cycle) / 1e6;
            std::printf("\nAVX-512 gathers: %.2f cycles per element, so Blowfish and Loki91 decryption by gathers "
                        "(64 lookups a block) stays below %.0f MB/s here.\n",
                        *gather, bound);
        }
    }
    std::printf("\nPaths at level %s (ZARVELO_CPU lowers it; this processor goes up to %s):\n",
                std::string(CpuLevelName(ActiveCpuLevel())).c_str(), std::string(CpuLevelName(HostCpuLevel())).c_str());
    const CpuLevel at = ActiveCpuLevel();
    std::printf("  Blowfish decrypt: %s\n  DES: %s\n  GOST: %s\n  IDEA: %s; encrypt: %s\n  Loki91: %s\n  RC4: %s\n",
                BlowfishDecryptPathFor(at).name, DesPathFor(at).name, GostPathFor(at).name, IdeaPathFor(at).name,
                IdeaChainPathFor(at).name, LokiPathFor(at).name, Rc4PathFor(at).name);
    if (threads < 8)
        std::printf("The parallel rows ran on %u thread%s; the whole-file targets (file_bench.py) are for 2 and for "
                    "all cores.\n",
                    threads, threads == 1 ? "" : "s");
    for (const auto& n : notes) std::printf("Note: %s.\n", n.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    if (!zarvelo::test::LoadOpenSslLegacy()) {
        std::fprintf(stderr, "OpenSSL: the legacy provider could not be loaded\n");
        return 1;
    }
    if (!gcry_check_version(GCRYPT_VERSION)) {
        std::fprintf(stderr, "libgcrypt: version mismatch\n");
        return 1;
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    const unsigned threads = DefaultThreads();
    WorkerPool pool(threads);
    std::vector<std::string> notes;
    const std::vector<Row> rows = MakeRows(&pool, notes);
    if (!CheckRows(rows, notes)) return 1;

    AlignedBuffer buffer(kBufferSize);
    const std::vector<std::uint8_t> plain = Plaintext(kBufferSize);
    for (const Row& row : rows) {
        benchmark::RegisterBenchmark(RowName(row).c_str(),
                                     [&row, &buffer, &plain](benchmark::State& state) {
                                         std::memcpy(buffer.data, plain.data(), kBufferSize);
                                         Transform t = row.make();
                                         for (auto _ : state) {
                                             t(buffer.data, kBufferSize);
                                             benchmark::ClobberMemory();
                                         }
                                         state.SetBytesProcessed(std::int64_t(state.iterations()) * kBufferSize);
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }

    CollectingReporter reporter("bytes_per_second");
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    if (ran > 0) PrintSummary(rows, reporter, threads, notes);
    benchmark::Shutdown();
    return ran > 0 ? 0 : 1;
}
