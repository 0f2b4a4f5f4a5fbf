#include "recover/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "ciphers/blowfish/blowfish.h"
#include "ciphers/des/des.h"
#include "ciphers/gost/gost.h"
#include "ciphers/idea/idea.h"
#include "ciphers/loki91/loki91.h"
#include "ciphers/rc4/rc4.h"
#include "core/key/fold_key.h"
#include "core/key/secure_wipe.h"
#include "core/files/worker_pool.h"
#include "core/key/windows1252.h"
#include "recover/content_filter.h"
#include "recover/probe.h"

namespace zarvelo::recover {

namespace {

using Clock = std::chrono::steady_clock;

// The key texts of one batch of candidates, back to back.
struct Batch {
    SecretVector<std::uint8_t> bytes;
    std::vector<std::uint32_t> ends;

    std::size_t Size() const { return ends.size(); }
    std::span<const std::uint8_t> Key(std::size_t i) const
    {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
        return {bytes.data() + begin, ends[i] - begin};
    }
    void Add(std::span<const std::uint8_t> key)
    {
        const std::size_t at = ends.empty() ? 0 : ends.back();
        if (at + key.size() > bytes.size()) bytes.resize(2 * (at + key.size()));
        std::uint8_t* out = bytes.data() + at;
        for (const std::uint8_t b : key) *out++ = b;
        ends.push_back(std::uint32_t(at + key.size()));
    }
    void Clear() { ends.clear(); }
};

// The candidates one test takes: a batch of key texts, or a run of a mask's
// keys, which go straight from the odometer into the key setups.
struct Candidates {
    const Batch* batch = nullptr;
    const Mask* mask = nullptr;
    std::uint64_t first = 0;
    std::size_t count = 0;

    std::size_t Size() const { return batch ? batch->Size() : count; }

    // fn(i, key text) for every candidate in order.
    template <class Fn>
    void ForEach(Fn fn) const
    {
        if (batch) {
            for (std::size_t i = 0; i < batch->Size(); ++i) fn(i, batch->Key(i));
            return;
        }
        MaskCursor cursor(*mask, first);
        for (std::size_t i = 0; i < count; ++i, cursor.Next()) fn(i, cursor.Key());
    }

    // Candidate i's key text, made in `buffer` where it is not kept.
    std::span<const std::uint8_t> Key(std::size_t i, SecretVector<std::uint8_t>& buffer) const
    {
        if (batch) return batch->Key(i);
        buffer.resize(mask->positions.size());
        mask->KeyAt(first + i, buffer.data());
        return buffer;
    }
};

std::string_view AsText(std::span<const std::uint8_t> key)
{
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// How each block cipher's candidates are prepared and decrypted, and after
// how many blocks of the probe the survivors are compacted: where a key
// setup costs little against a block (DES, GOST, LOKI91), the content's
// blocks are decrypted only for the half whose length block passes; IDEA's
// inverses cost two blocks, so it takes three at once; Blowfish's key
// schedule 521 encryptions, so it takes all six.
template <class M, auto PathFor, std::size_t... Ends>
struct BlockFamily {
    using Material = M;
    static constexpr std::array<std::size_t, sizeof...(Ends)> kStageEnds = {Ends...};
    static void Decrypt(const Material* keys, std::size_t n, const Block64* blocks, std::size_t m, Block64* out)
    {
        ActivePath<PathFor>().decrypt(keys, n, blocks, m, out);
    }
};

template <std::size_t N, auto PathFor, std::size_t... Ends>
struct FoldingFamily : BlockFamily<std::array<std::uint8_t, N>, PathFor, Ends...> {
    static constexpr bool kKeepsText = false;
    static void Prepare(std::span<const std::uint8_t> text, std::array<std::uint8_t, N>& m)
    {
        FoldKey(m, text.data(), text.size());
    }

    static void PrepareRun(const Mask& mask, std::uint64_t first, std::size_t count, std::array<std::uint8_t, N>* out)
    {
        FoldMaskRun(mask, first, count, out);
    }
};

// A family whose cipher tests the length block's bits itself, in a form
// of its own (TestPathFor).
template <class Base, auto TestPathFor>
struct TestingFamily : Base {
    static void Test(const typename Base::Material* keys, std::size_t n, const Probe& p, std::uint8_t* out)
    {
        const Block64 strict{{0xFFFF8000u, 0xFFFF8008u}};
        const Block64 loose{{0, p.content ? 8u : 0u}};
        ActivePath<TestPathFor>().test(keys, n, p.cipher[0], p.chain[0], strict, loose, out);
    }
};

// DES tests the length block where its bitsliced form holds it, with no
// transpose back and, where only the old program's traces are asked, a
// round early for most groups of keys.
struct DesFamily : TestingFamily<FoldingFamily<8, DesSearchPathFor, 1, 3, 6>, DesTestPathFor> {
    static bool TestsBits(std::size_t, bool) { return true; }
};
using GostFamily = FoldingFamily<32, GostSearchPathFor, 1, 3, 6>;
// IDEA's test leaves out the inverses and multiplications that only the
// content's bit needs, but makes its key setups for one file: with several
// files, or the content's blocks asked, the setups shared over the first
// blocks cost less.
struct IdeaFamily : TestingFamily<FoldingFamily<16, IdeaSearchPathFor, 3, 6>, IdeaTestPathFor> {
    static bool TestsBits(std::size_t files, bool content) { return files == 1 && !content; }
};
using LokiFamily = FoldingFamily<8, LokiSearchPathFor, 1, 3, 6>;
// Blowfish keys its tables with the text itself, which must stay put.
struct BlowfishFamily : BlockFamily<KeyText, BlowfishSearchPathFor, 6> {
    static constexpr bool kKeepsText = true;
    static void Prepare(std::span<const std::uint8_t> text, KeyText& m) { m = text; }
    static void PrepareRun(const Mask&, std::uint64_t, std::size_t, KeyText*) {}
};

// Candidates per batch: a few milliseconds of one core, so that a stop
// is taken at once and the progress moves smoothly.
constexpr std::size_t BatchSize(Algorithm a)
{
    switch (a) {
    case Algorithm::Blowfish: return 64;
    case Algorithm::RC4: return 2048;
    case Algorithm::IDEA: return 4096;
    default: return 8192;
    }
}

// One file under one algorithm, as the workers test it.
struct Live {
    std::size_t target;
    Algorithm algorithm;
    Probe probe;
};

// What the workers share.
class Shared {
public:
    Shared(const SearchRequest& r, SearchOutcome& outcome) : request(r), outcome_(outcome)
    {
        for (std::size_t t = 0; t < r.targets.size(); ++t) {
            for (const Algorithm a : r.targets[t].algorithms) {
                if (Searchable(r.targets[t], a, bool(r.content)))
                    live.push_back({t, a, a == Algorithm::RC4 ? Probe{} : MakeProbe(r.targets[t], bool(r.content))});
            }
        }
        found_ = std::make_unique<std::atomic<bool>[]>(r.targets.size());
    }

    const SearchRequest& request;
    std::vector<Live> live;

    bool Found(std::size_t target) const { return found_[target].load(std::memory_order_relaxed); }
    bool AllFound() const
    {
        return std::all_of(live.begin(), live.end(), [&](const Live& l) { return Found(l.target); });
    }
    bool Stopping() const { return AllFound() || (request.stop && request.stop->load() != 0); }

    std::size_t Batch() const
    {
        std::size_t size = 1 << 20;
        for (const Live& l : live) size = std::min(size, BatchSize(l.algorithm));
        return size;
    }

    void Report(std::size_t target, Algorithm algorithm, std::span<const std::uint8_t> key)
    {
        std::lock_guard lock(mutex_);
        if (Found(target)) return;
        found_[target] = true;
        outcome_.found.push_back({target, algorithm, SecretString(AsText(key))});
        if (request.found) request.found(outcome_.found.back());
    }

private:
    SearchOutcome& outcome_;
    std::mutex mutex_;
    std::unique_ptr<std::atomic<bool>[]> found_;
};

// A survivor of a batch's first blocks: the candidate, its open branches
// and the probe's blocks decrypted so far (the length block's verdicts
// alone, where the family tested its bits without decrypting it whole).
struct Survivor {
    std::uint32_t candidate;
    std::uint8_t open;
    bool lengthTested;
    std::array<Block64, Probe::kRoles> plain;
};

// One worker's buffers, kept from batch to batch.
struct Worker {
    explicit Worker(Shared& s) : shared(s) {}
    Shared& shared;
    std::unique_ptr<ContentCheck> check;
    bool checkMade = false;
    SecretVector<std::uint8_t> materials;  // of the batch, any family
    SecretVector<std::uint8_t> stageMaterials;
    SecretVector<Block64> out;
    SecretVector<Block64> stageOut;
    SecretVector<Survivor> survivors;
    SecretVector<std::uint8_t> keystream;
    std::vector<std::uint8_t> flags;
    std::vector<Block64> blocks;
    Batch maskKeys;  // a mask's keys, where a family keeps the texts
    SecretVector<std::uint8_t> keyBuffer;

    ContentCheck* Check()
    {
        if (!checkMade && shared.request.content) check = shared.request.content();
        checkMade = true;
        return check.get();
    }

    template <class T>
    T* Space(SecretVector<std::uint8_t>& v, std::size_t n)
    {
        v.resize(n * sizeof(T) + alignof(T));
        void* p = v.data();
        std::size_t room = v.size();
        return static_cast<T*>(std::align(alignof(T), n * sizeof(T), p, room));
    }

    // The full check of a survivor, then the report.
    void Verify(const Live& l, std::span<const std::uint8_t> candidate)
    {
        if (shared.Found(l.target)) return;
        if (VerifyKey(shared.request.targets[l.target], l.algorithm, AsText(candidate), shared.request.window, Check()))
            shared.Report(l.target, l.algorithm, candidate);
    }

    template <class F>
    void TestBlocks(const Candidates& batch, const std::vector<const Live*>& targets);
    template <class F>
    void TestByBits(const Candidates& batch, typename F::Material* keys, std::size_t n,
                    const std::vector<const Live*>& targets);
    // The stages from `firstStage` on, for the survivors of the earlier
    // ones, whose first `have` blocks are decrypted; then the full check.
    template <class F>
    void LaterStages(const Live& l, const typename F::Material* keys, std::size_t have, std::size_t firstStage,
                     const Candidates& batch);
    void TestRc4(const Candidates& batch, const std::vector<const Live*>& targets);
    void Test(const Candidates& batch);

    // The candidates as key texts that stay put.
    Candidates Kept(const Candidates& c)
    {
        if (c.batch) return c;
        maskKeys.Clear();
        c.ForEach([&](std::size_t, std::span<const std::uint8_t> key) { maskKeys.Add(key); });
        return {&maskKeys};
    }
};

template <class F>
void Worker::TestBlocks(const Candidates& given, const std::vector<const Live*>& targets)
{
    using Material = typename F::Material;
    const Candidates batch = F::kKeepsText ? Kept(given) : given;
    const std::size_t n = batch.Size();
    Material* keys = Space<Material>(materials, n);
    if (batch.mask)
        F::PrepareRun(*batch.mask, batch.first, n, keys);
    else
        batch.ForEach([&](std::size_t i, std::span<const std::uint8_t> key) { F::Prepare(key, keys[i]); });

    if constexpr (requires { F::Test; })
        if (F::TestsBits(targets.size(), targets.front()->probe.content)) return TestByBits<F>(batch, keys, n, targets);
    // The first stage of every file at once, so that the key setups are shared.
    blocks.clear();
    std::vector<std::size_t> firstBlock;
    // Without the content branch the length block decides alone: the start
    // block waits for the few that pass it.
    auto firstStage = [](const Probe& p) { return p.content ? std::min(F::kStageEnds[0], p.count) : std::size_t{1}; };
    for (const Live* l : targets) {
        firstBlock.push_back(blocks.size());
        for (std::size_t j = 0; j < firstStage(l->probe); ++j) blocks.push_back(l->probe.cipher[j]);
    }
    const std::size_t m = blocks.size();
    out.resize(n * m);
    F::Decrypt(keys, n, blocks.data(), m, out.data());

    const TimeWindow& window = shared.request.window;
    for (std::size_t ti = 0; ti < targets.size(); ++ti) {
        const Live& l = *targets[ti];
        const Probe& p = l.probe;
        std::size_t have = firstStage(p);
        survivors.clear();
        if (have == 1) {
            // The length block alone, tested inline: this loop runs for
            // every candidate, and most fail here.
            const Block64 chain = p.chain[0];
            const Block64* d = out.data() + firstBlock[ti];
            for (std::size_t k = 0; k < n; ++k, d += m) {
                const Block64 l{{d->w[0] ^ chain.w[0], d->w[1] ^ chain.w[1]}};
                const std::uint8_t open = (OldProgramLength(l) ? kOldProgram : kNoBranch) |
                                          (p.content && AnyWriterLength(l) ? kContent : kNoBranch);
                if (open) {
                    Survivor& s = survivors.emplace_back();
                    s.candidate = std::uint32_t(k);
                    s.open = open;
                    s.lengthTested = false;
                    s.plain[0] = l;
                }
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                Survivor s;
                for (std::size_t j = 0; j < have; ++j) {
                    const Block64& d = out[k * m + firstBlock[ti] + j];
                    s.plain[j] = {{d.w[0] ^ p.chain[j].w[0], d.w[1] ^ p.chain[j].w[1]}};
                }
                s.open = OpenBranches(p, s.plain.data(), have, window);
                if (s.open) {
                    s.candidate = std::uint32_t(k);
                    s.lengthTested = false;
                    survivors.push_back(s);
                }
            }
        }
        LaterStages<F>(l, keys, have, 1, batch);
    }
}

template <class F>
void Worker::TestByBits(const Candidates& batch, typename F::Material* keys, std::size_t n,
                        const std::vector<const Live*>& targets)
{
    flags.resize(n);
    for (const Live* l : targets) {
        F::Test(keys, n, l->probe, flags.data());
        survivors.clear();
        const std::uint8_t content = l->probe.content ? std::uint8_t(kContent) : std::uint8_t(kNoBranch);
        for (std::size_t k = 0; k < n; ++k) {
            // Nearly every flag is clear: eight at a time skip past them.
            if (k % 8 == 0 && k + 8 <= n) {
                std::uint64_t eight;
                std::memcpy(&eight, flags.data() + k, 8);
                if (eight == 0) {
                    k += 7;
                    continue;
                }
            }
            const std::uint8_t open =
                std::uint8_t((flags[k] & 1 ? kOldProgram : kNoBranch) | (flags[k] & 2 ? content : 0));
            if (open) {
                Survivor& s = survivors.emplace_back();
                s.candidate = std::uint32_t(k);
                s.open = open;
                s.lengthTested = true;
            }
        }
        // The length block is done: the survivors go on from the next.
        LaterStages<F>(*l, keys, 1, 1, batch);
    }
}

template <class F>
void Worker::LaterStages(const Live& l, const typename F::Material* keys, std::size_t have, std::size_t firstStage,
                         const Candidates& batch)
{
    using Material = typename F::Material;
    const Probe& p = l.probe;
    const TimeWindow& window = shared.request.window;
    {
        for (std::size_t stage = firstStage; stage < F::kStageEnds.size() && have < p.count && !survivors.empty();
             ++stage) {
            const std::size_t to = std::min(F::kStageEnds[stage], p.count);
            const std::size_t ns = survivors.size();
            Material* some = Space<Material>(stageMaterials, ns);
            for (std::size_t s = 0; s < ns; ++s) some[s] = keys[survivors[s].candidate];
            stageOut.resize(ns * (to - have));
            F::Decrypt(some, ns, p.cipher.data() + have, to - have, stageOut.data());
            std::size_t kept = 0;
            for (std::size_t s = 0; s < ns; ++s) {
                Survivor& v = survivors[s];
                for (std::size_t j = have; j < to; ++j) {
                    const Block64& d = stageOut[s * (to - have) + (j - have)];
                    v.plain[j] = {{d.w[0] ^ p.chain[j].w[0], d.w[1] ^ p.chain[j].w[1]}};
                }
                v.open = OpenBranches(p, v.plain.data(), to, window, v.open, v.lengthTested);
                if (v.open) survivors[kept++] = v;
            }
            survivors.resize(kept);
            have = to;
        }
        for (const Survivor& s : survivors) Verify(l, batch.Key(s.candidate, keyBuffer));
    }
}

void Worker::TestRc4(const Candidates& given, const std::vector<const Live*>& targets)
{
    // One keystream serves every file.
    const Candidates batch = Kept(given);
    const std::size_t n = batch.Size();
    KeyText* keys = Space<KeyText>(materials, n);
    batch.ForEach([&](std::size_t i, std::span<const std::uint8_t> key) { keys[i] = key; });
    keystream.resize(n * kStartLongest);
    ActivePath<Rc4SearchPathFor>().keystream(keys, n, kStartLongest, keystream.data());
    for (const Live* l : targets) {
        const Target& t = shared.request.targets[l->target];
        const std::size_t size = std::min<std::size_t>(t.head.size(), kStartLongest);
        for (std::size_t k = 0; k < n; ++k) {
            std::uint8_t plain[kStartLongest];
            for (std::size_t i = 0; i < size; ++i) plain[i] = keystream[k * kStartLongest + i] ^ t.head[i];
            if (Rc4ContentOpen(plain, size)) Verify(*l, keys[k]);
        }
    }
}

void Worker::Test(const Candidates& batch)
{
    if (batch.Size() == 0) return;
    for (const Algorithm a : kAllAlgorithms) {
        std::vector<const Live*> targets;
        for (const Live& l : shared.live) {
            if (l.algorithm == a && !shared.Found(l.target)) targets.push_back(&l);
        }
        if (targets.empty()) continue;
        switch (a) {
        case Algorithm::Blowfish: TestBlocks<BlowfishFamily>(batch, targets); break;
        case Algorithm::DES: TestBlocks<DesFamily>(batch, targets); break;
        case Algorithm::GOST: TestBlocks<GostFamily>(batch, targets); break;
        case Algorithm::IDEA: TestBlocks<IdeaFamily>(batch, targets); break;
        case Algorithm::Loki91: TestBlocks<LokiFamily>(batch, targets); break;
        case Algorithm::RC4: TestRc4(batch, targets); break;
        }
    }
}

// The pieces of work in the order handed out, and how far each got: the
// search has tried, without a gap, up to the first piece not finished.
class Ledger {
public:
    struct Piece {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t doneUpTo = 0;  // first <= doneUpTo <= last
    };

    explicit Ledger(std::uint64_t start) : tried_(start) {}

    // A new piece, at the end; the caller fills in its bounds.
    std::uint64_t Open(std::uint64_t first, std::uint64_t last)
    {
        pieces_.push_back({first, last, first});
        return firstSeq_ + pieces_.size() - 1;
    }
    void Advance(std::uint64_t seq, std::uint64_t upTo)
    {
        pieces_[seq - firstSeq_].doneUpTo = upTo;
        while (!pieces_.empty() && pieces_.front().doneUpTo == pieces_.front().last) {
            tried_ = pieces_.front().last;
            pieces_.pop_front();
            ++firstSeq_;
        }
        if (!pieces_.empty()) tried_ = pieces_.front().doneUpTo;
    }
    std::uint64_t Tried() const { return tried_; }

private:
    std::deque<Piece> pieces_;
    std::uint64_t firstSeq_ = 0;
    std::uint64_t tried_;
};

// Hands out the candidates and keeps the account of what was tried.
class Source {
public:
    Source(Shared& shared, SearchOutcome& outcome) : shared_(shared), outcome_(outcome), ledger_(shared.request.skip)
    {
        const SearchRequest& r = shared.request;
        if (r.mask) {
            const auto [lo, hi] = PartRange(r.mask->Size(), r.part);
            maskFirst_ = lo;
            total_ = hi - lo;
            next_ = std::min(r.skip, *total_);
            ledger_ = Ledger(next_);
        } else {
            reader_.emplace(r.words->fd, std::size_t{1} << 20);
            variants_ = r.words->rules ? kRuleVariants : 1;
            ledgerEnd_ = r.skip;
        }
        start_ = Clock::now();
        lastReport_ = start_;
        if (r.progress) r.progress(ProgressLocked(start_));
    }

    // Fills `batch` with the next candidates and returns true, or false when
    // there are none left (or the search stops).
    struct Work {
        std::uint64_t seq = 0;
        std::uint64_t first = 0, last = 0;
        WordListReader::Chunk chunk;
    };
    bool Next(Work& work)
    {
        std::lock_guard lock(mutex_);
        if (done_ || shared_.Stopping()) return false;
        if (shared_.request.mask) {
            if (next_ >= *total_) return Finish();
            work.first = next_;
            work.last = std::min(*total_, next_ + shared_.Batch());
            next_ = work.last;
            work.seq = ledger_.Open(work.first, work.last);
            return true;
        }
        const auto status = reader_->Next(work.chunk, shared_.request.stop);
        if (status == WordListReader::Status::End) {
            total_ = PartCandidates(reader_->Lines());
            return Finish();
        }
        if (status != WordListReader::Status::Chunk) {
            if (status == WordListReader::Status::Failed) {
                outcome_.readFailed = true;
                outcome_.readError = reader_->Error();
            }
            done_ = true;
            return false;
        }
        // The chunk's candidates: those of its lines in this part, from --skip on.
        work.first = std::max(PartCandidates(work.chunk.firstLine), ledgerEnd_);
        work.last = std::max(PartCandidates(work.chunk.firstLine + work.chunk.lines), work.first);
        ledgerEnd_ = work.last;
        work.seq = ledger_.Open(work.first, work.last);
        return true;
    }

    void Advance(const Work& work, std::uint64_t upTo, std::uint64_t tested)
    {
        std::lock_guard lock(mutex_);
        ledger_.Advance(work.seq, upTo);
        testedThisRun_ += tested;
        const auto now = Clock::now();
        if (shared_.request.progress && now - lastReport_ >= std::chrono::milliseconds(100)) {
            lastReport_ = now;
            shared_.request.progress(ProgressLocked(now));
        }
    }

    void SkippedLine()
    {
        std::lock_guard lock(mutex_);
        ++outcome_.skippedLines;
    }

    // The first candidate number of part line j, counting every line.
    std::uint64_t PartCandidates(std::uint64_t lines) const
    {
        const Part p = shared_.request.part;
        const std::uint64_t partLines = lines / p.count + (lines % p.count >= p.index ? 1 : 0);
        return partLines * variants_;
    }

    std::uint64_t Tried()
    {
        std::lock_guard lock(mutex_);
        return ledger_.Tried();
    }
    void FinalReport()
    {
        std::lock_guard lock(mutex_);
        if (shared_.request.progress) shared_.request.progress(ProgressLocked(Clock::now()));
    }

    std::uint64_t MaskFirst() const { return maskFirst_; }
    std::size_t Variants() const { return variants_; }

private:
    bool Finish()
    {
        done_ = true;
        return false;
    }

    SearchProgress ProgressLocked(Clock::time_point now) const
    {
        SearchProgress p;
        p.tried = ledger_.Tried();
        p.total = total_;
        p.elapsed = now - start_;
        p.triedThisRun = testedThisRun_;
        if (total_ && *total_ > shared_.request.skip)
            p.fraction =
                double(p.tried - std::min(p.tried, shared_.request.skip)) / double(*total_ - shared_.request.skip);
        else if (total_)
            p.fraction = 1;
        else if (reader_ && shared_.request.words->size && *shared_.request.words->size > 0)
            p.fraction = std::min(1.0, double(reader_->BytesRead()) / double(*shared_.request.words->size));
        return p;
    }

    Shared& shared_;
    SearchOutcome& outcome_;
    std::mutex mutex_;
    Ledger ledger_;
    std::optional<WordListReader> reader_;
    std::optional<std::uint64_t> total_;
    std::uint64_t maskFirst_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t ledgerEnd_ = 0;
    std::size_t variants_ = 1;
    std::uint64_t testedThisRun_ = 0;
    bool done_ = false;
    Clock::time_point start_, lastReport_;
};

// A mask's piece: its candidates, one batch.
void RunMaskPiece(Worker& w, Source& source, const Source::Work& work)
{
    w.Test({nullptr, w.shared.request.mask, source.MaskFirst() + work.first, std::size_t(work.last - work.first)});
    source.Advance(work, work.last, work.last - work.first);
}

// A word list's chunk: its lines of this part, converted, with the rules
// applied, in batches; the account moves after each.
void RunWordPiece(Worker& w, Source& source, const Source::Work& work, Batch& batch)
{
    const SearchRequest& r = w.shared.request;
    const std::size_t variants = source.Variants();
    const std::size_t limit = w.shared.Batch();
    std::uint64_t tested = 0;
    std::uint64_t upTo = work.first;
    batch.Clear();
    auto flush = [&](std::uint64_t through) {
        w.Test({&batch});
        tested += batch.Size();
        batch.Clear();
        upTo = through;
        source.Advance(work, upTo, std::exchange(tested, 0));
    };
    std::array<std::uint8_t, kMaxWordBytes + kRuleGrowth> word{};
    std::array<std::uint8_t, kMaxWordBytes + kRuleGrowth> variant{};
    if (!work.chunk.overlong) {
        const char* p = work.chunk.data.data();
        const char* end = p + work.chunk.data.size();
        for (std::uint64_t line = work.chunk.firstLine; p < end; ++line) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            const char* lineEnd = newline ? newline : end;
            std::string_view text(p, std::size_t(lineEnd - p));
            p = newline ? newline + 1 : end;
            if (!LineInPart(line, r.part)) continue;
            const std::uint64_t first = line / r.part.count * variants;
            if (first + variants <= work.first || text.empty()) continue;
            if (text.back() == '\r') text.remove_suffix(1);
            if (text.empty()) continue;
            const auto length =
                text.size() <= kMaxWordBytes
                    ? Utf8ToWindows1252(text, std::span(reinterpret_cast<char*>(word.data()), kMaxWordBytes))
                    : std::nullopt;
            if (!length || *length == 0) {
                if (!length) source.SkippedLine();
                continue;
            }
            const std::span<const std::uint8_t> base(word.data(), *length);
            for (std::uint64_t v = std::max(first, work.first) - first; v < variants; ++v) {
                const std::size_t n = r.words->rules ? RuleVariant(base, std::size_t(v), variant.data()) : base.size();
                if (n == 0) continue;
                batch.Add(r.words->rules ? std::span<const std::uint8_t>(variant.data(), n) : base);
                if (batch.Size() >= limit) {
                    flush(first + v + 1);
                    if (w.shared.Stopping()) return;
                }
            }
        }
    } else if (LineInPart(work.chunk.firstLine, r.part)) {
        source.SkippedLine();
    }
    flush(work.last);
    SecureWipe(word.data(), word.size());
    SecureWipe(variant.data(), variant.size());
}

}  // namespace

SearchOutcome RunSearch(const SearchRequest& request)
{
    SearchOutcome outcome;
    outcome.tried = request.skip;
    Shared shared(request, outcome);
    if (shared.live.empty() || (!request.mask && !request.words)) return outcome;
    Source source(shared, outcome);
    const unsigned threads = std::max(1u, request.threads);
    WorkerPool pool(threads);
    pool.Run(threads, [&](std::size_t) {
        const ThreadKeyResidueWiper wiper;
        Worker w(shared);
        Batch batch;
        Source::Work work;
        while (source.Next(work)) {
            if (request.mask)
                RunMaskPiece(w, source, work);
            else
                RunWordPiece(w, source, work, batch);
        }
        // The word list's own bytes; the chunk's memory goes back to the heap.
        if (work.chunk.data.capacity() > 0) SecureWipe(work.chunk.data.data(), work.chunk.data.capacity());
    });
    outcome.tried = source.Tried();
    outcome.stopped = request.stop && request.stop->load() != 0 && !shared.AllFound();
    source.FinalReport();
    return outcome;
}

}  // namespace zarvelo::recover
