// The escape-time iteration many lanes at a time, compiled once for every
// instruction set Highway targets; the widest one the processor has is chosen
// at run time (InstructionSets.h).
//
// The whole grid is one batch. Rows whose q is the exact negation of an
// earlier row's have that row's counts (the orbit of p - qi is the mirror of
// the orbit of p + qi, bit for bit), so only one of each such pair is
// counted. Points in the known interior (KnownInterior.h) are not iterated
// at all. The rest go to a queue, and lanes take points from it as they come
// free.
//
// Lanes run blocks of passes and are looked at only between blocks. Every
// pass does the plain loop's operations in its order, so every value is the
// same to the bit; within a block a lane counts the passes after which its
// orbit was still within the bound. Once outside, an orbit never comes back
// (|z| > 10 >= |c| only grows), so that count, plus the pass that left,
// is the plain loop's k; the passes a lane makes after its escape are thrown
// away.
//
// Most points that escape do so early, so the work goes in two rounds. The
// first runs every point for at most EarlyPasses passes and only watches for
// escapes. The second takes the points still going, and also watches each
// orbit for an exact return to an earlier point of its own, looked at once a
// block (an anchor, moved on as in Brent's cycle detection so that a cycle of
// any length is found): such an orbit repeats points that did not escape, and
// never will.
#include "HighwayTargets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FastEscapeCounts.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "DrawingConstants.h"
#include "FastEscapeCounts.h"
#include "InstructionSets.h"
#include "KnownInterior.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#ifndef FRACTAL_FAST_ESCAPE_COUNTS_ONCE
#define FRACTAL_FAST_ESCAPE_COUNTS_ONCE
namespace fractal {
namespace {

// Passes per block: short enough that a lane waits little after its point
// escapes, long enough to spread the cost of looking at the lanes. Early
// escapes are the most common, so the first round looks more often. Both
// rounds end on a block boundary.
constexpr int EarlyPasses = 60;
constexpr int EarlyPassesPerBlock = 10;
constexpr int LatePassesPerBlock = 40;
static_assert(EarlyPasses % EarlyPassesPerBlock == 0);
static_assert((IterationLimit - EarlyPasses) % LatePassesPerBlock == 0);
// Vectors of orbits in flight at once: independent chains hide each pass's
// latency (about nine cycles).
constexpr std::size_t EarlyStreams = 6;
constexpr std::size_t LateStreams = 6;

// At most this many lanes a vector, so that a vector's mask bits fit a byte.
constexpr std::size_t MaxLanes = 8;
constexpr std::size_t MaxStreams = std::max(EarlyStreams, LateStreams);
static_assert(MaxStreams <= 8, "the pass loop unrolls at most 8 streams");

// Orbits waiting for a lane: the grid point (its index in k), c, where its
// orbit stands and its passes so far, all within the bound.
struct Orbits {
    // Room for `capacity` orbits, left unwritten until used: zeroing what a
    // draw may never reach would cost more than the draw's first rounds.
    void reserve(std::size_t capacity)
    {
        if (capacity_ < capacity) {
            at = std::make_unique_for_overwrite<int[]>(capacity);
            p = std::make_unique_for_overwrite<double[]>(capacity);
            q = std::make_unique_for_overwrite<double[]>(capacity);
            x = std::make_unique_for_overwrite<double[]>(capacity);
            y = std::make_unique_for_overwrite<double[]>(capacity);
            passes = std::make_unique_for_overwrite<std::int64_t[]>(capacity);
            capacity_ = capacity;
        }
        count = 0;
    }
    void push(int index, double atP, double atQ, double atX, double atY, std::int64_t done)
    {
        at[count] = index;
        p[count] = atP;
        q[count] = atQ;
        x[count] = atX;
        y[count] = atY;
        passes[count] = done;
        ++count;
    }

    std::unique_ptr<int[]> at;
    std::unique_ptr<double[]> p, q, x, y;
    std::unique_ptr<std::int64_t[]> passes;
    std::size_t count = 0;

private:
    std::size_t capacity_ = 0;
};

// Scratch memory, kept from draw to draw so that a draw allocates nothing
// after the first.
struct Scratch {
    Orbits fresh, late;
    std::vector<int> counted;  // the rows that are counted, not mirrored
    std::vector<int> mirrorOf;  // for each row, the row it mirrors, or -1
    std::vector<double> countedQ;  // q of the counted rows
};

thread_local Scratch scratch;

// An idle lane: c = 0 keeps it at 0, within the bound, and its passes never
// reach a limit, so it is never done.
constexpr std::int64_t IdlePasses = std::int64_t{-1} << 40;

// Finds the rows whose q is the exact negation of an earlier counted row's.
void findMirrors(const double* q, std::size_t rows, Scratch& s)
{
    s.counted.clear();
    s.mirrorOf.assign(rows, -1);
    for (std::size_t j = 0; j < rows; ++j) {
        const std::uint64_t negated = std::bit_cast<std::uint64_t>(q[j]) ^ (std::uint64_t{1} << 63);
        for (const int earlier : s.counted) {
            if (std::bit_cast<std::uint64_t>(q[earlier]) == negated) {
                s.mirrorOf[j] = earlier;
                break;
            }
        }
        if (s.mirrorOf[j] < 0)
            s.counted.push_back(static_cast<int>(j));
    }
}

} // namespace
} // namespace fractal
#endif

HWY_BEFORE_NAMESPACE();
namespace fractal {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// What the compiler was allowed for this target; processorRuns decides
// whether it runs here.
#ifdef HWY_TARGET_STR
[[maybe_unused]] constexpr std::string_view CompiledFeatures = HWY_TARGET_STR;
#else
[[maybe_unused]] constexpr std::string_view CompiledFeatures;
#endif

// Whether c = p + qi lies in the known interior (see KnownInterior.h).
template <class D, class V = hn::Vec<D>>
HWY_INLINE auto inKnownInterior(D d, V p, V q)
{
    const V q2 = hn::Mul(q, q);
    const V dp = hn::Sub(p, hn::Set(d, BulbCentre));
    const auto inBulb = hn::Lt(hn::Add(hn::Mul(dp, dp), q2), hn::Set(d, BulbRadius * BulbRadius));
    const V pc = hn::Sub(p, hn::Set(d, CardioidCusp));
    const V rho2 = hn::Add(hn::Mul(pc, pc), q2);
    const auto inCardioid = hn::Lt(hn::Mul(hn::Set(d, 2.0), rho2),
                                   hn::Mul(hn::Set(d, KnownInteriorShrink), hn::Sub(hn::Sqrt(rho2), pc)));
    return hn::Or(inBulb, inCardioid);
}

// The lanes of one round, Streams vectors of them. They stay in these
// arrays: each pass loads a vector's worth, works on it and stores it back,
// since a scalable vector (SVE, RVV) has no size the compiler knows, and so
// can be neither an array's element nor a member. Where vectors have a
// fixed size, the compiler keeps a block's passes in registers all the same.
template <std::size_t Streams>
struct Lanes {
    static constexpr std::size_t Capacity = Streams * MaxLanes;
    // xx and yy: x * x and y * y, kept for the next pass and the bound.
    HWY_ALIGN double x[Capacity], y[Capacity], xx[Capacity], yy[Capacity], p[Capacity], q[Capacity];
    HWY_ALIGN double anchorX[Capacity], anchorY[Capacity];
    HWY_ALIGN std::int64_t passes[Capacity], within[Capacity], nextAnchor[Capacity], span[Capacity];
    int at[Capacity];
};

// One pass of the plain loop for the vector of lanes at `o`, counting it in
// `within` if the orbit is still within the bound after it.
template <class D, std::size_t Streams>
HWY_INLINE void runPass(D d, Lanes<Streams>& lanes, std::size_t o)
{
    using V = hn::Vec<D>;
    const hn::RebindToSigned<D> di;
    const V previousX = hn::Load(d, lanes.x + o);
    const V x = hn::Add(hn::Sub(hn::Load(d, lanes.xx + o), hn::Load(d, lanes.yy + o)), hn::Load(d, lanes.p + o));
    // x + x is 2 * x to the bit, and spares the multiplier.
    const V y = hn::Add(hn::Mul(hn::Add(previousX, previousX), hn::Load(d, lanes.y + o)), hn::Load(d, lanes.q + o));
    const V xx = hn::Mul(x, x);
    const V yy = hn::Mul(y, y);
    hn::Store(x, d, lanes.x + o);
    hn::Store(y, d, lanes.y + o);
    hn::Store(xx, d, lanes.xx + o);
    hn::Store(yy, d, lanes.yy + o);
    // All bits set, that is -1, where the orbit is still within the bound.
    const auto stillWithin = hn::VecFromMask(d, hn::Le(hn::Add(xx, yy), hn::Set(d, EscapeBound)));
    hn::Store(hn::Sub(hn::Load(di, lanes.within + o), hn::BitCast(di, stillWithin)), di, lanes.within + o);
}

// Runs every orbit of `in` until it escapes, returns to its anchor or
// reaches `limit` passes. Escapes and cycles go into k; orbits at the limit
// go into `out`, or into k as inside the set when there is no `out`.
template <bool WatchCycles, int PassesPerBlock, std::size_t Streams, class D>
HWY_NOINLINE void runRound(D d, Orbits& in, std::int64_t limit, Orbits* out, int* k)
{
    using V = hn::Vec<D>;
    const hn::RebindToSigned<D> di;
    using VI = hn::Vec<decltype(di)>;
    const std::size_t width = hn::Lanes(d);
    Lanes<Streams> lanes;
    std::size_t next = 0, busy = 0;

    auto start = [&](std::size_t lane) {
        if (next < in.count) {
            lanes.at[lane] = in.at[next];
            lanes.p[lane] = in.p[next];
            lanes.q[lane] = in.q[next];
            lanes.x[lane] = lanes.anchorX[lane] = in.x[next];
            lanes.y[lane] = lanes.anchorY[lane] = in.y[next];
            lanes.passes[lane] = lanes.within[lane] = in.passes[next];
            lanes.span[lane] = PassesPerBlock;
            lanes.nextAnchor[lane] = in.passes[next] + PassesPerBlock;
            ++next;
            ++busy;
        } else {
            lanes.at[lane] = -1;
            lanes.p[lane] = lanes.q[lane] = lanes.x[lane] = lanes.y[lane] = 0;
            lanes.anchorX[lane] = lanes.anchorY[lane] = hwy::LowestValue<double>();
            lanes.passes[lane] = lanes.within[lane] = lanes.nextAnchor[lane] = IdlePasses;
            lanes.span[lane] = 0;
        }
        lanes.xx[lane] = lanes.x[lane] * lanes.x[lane];
        lanes.yy[lane] = lanes.y[lane] * lanes.y[lane];
    };
    // Records the count of a lane that is done, or hands its orbit on.
    auto finish = [&](std::size_t lane, bool escaped, bool cycled) {
        const int at = lanes.at[lane];
        if (escaped)
            k[at] = static_cast<int>(lanes.within[lane]) + 1;
        else if (cycled || !out)
            k[at] = IterationLimit;
        else
            out->push(at, lanes.p[lane], lanes.q[lane], lanes.x[lane], lanes.y[lane], lanes.passes[lane]);
        --busy;
        start(lane);
    };
    for (std::size_t lane = 0; lane < Streams * width; ++lane)
        start(lane);

    const V bound = hn::Set(d, EscapeBound);
    const VI block = hn::Set(di, PassesPerBlock);
    const VI vlimit = hn::Set(di, limit);
    while (busy > 0) {
        for (int pass = 0; pass < PassesPerBlock; ++pass) {
            HWY_UNROLL(8)  // every stream's chain beside the others'
            for (std::size_t s = 0; s < Streams; ++s)
                runPass(d, lanes, s * width);
        }
        for (std::size_t s = 0; s < Streams; ++s) {
            const std::size_t o = s * width;
            const VI passes = hn::Add(hn::Load(di, lanes.passes + o), block);
            hn::Store(passes, di, lanes.passes + o);
            // Outside now means it left during this block: it never comes back.
            const auto escaped =
                hn::Not(hn::Le(hn::Add(hn::Load(d, lanes.xx + o), hn::Load(d, lanes.yy + o)), bound));
            auto done = hn::Or(escaped, hn::RebindMask(d, hn::Eq(passes, vlimit)));
            std::uint8_t cycledBits[MaxLanes / 8 + 1] = {};
            if constexpr (WatchCycles) {
                const V x = hn::Load(d, lanes.x + o);
                const V y = hn::Load(d, lanes.y + o);
                const V anchorX = hn::Load(d, lanes.anchorX + o);
                const V anchorY = hn::Load(d, lanes.anchorY + o);
                const auto cycled = hn::And(hn::Eq(x, anchorX), hn::Eq(y, anchorY));
                hn::StoreMaskBits(d, cycled, cycledBits);
                done = hn::Or(done, cycled);
                // Brent: the anchor moves on to where the orbit stands, and
                // waits twice as long before it moves again.
                const VI nextAnchor = hn::Load(di, lanes.nextAnchor + o);
                const auto move = hn::Eq(passes, nextAnchor);
                const VI span = hn::Load(di, lanes.span + o);
                const VI longer = hn::IfThenElse(move, hn::Add(span, span), span);
                hn::Store(hn::IfThenElse(hn::RebindMask(d, move), x, anchorX), d, lanes.anchorX + o);
                hn::Store(hn::IfThenElse(hn::RebindMask(d, move), y, anchorY), d, lanes.anchorY + o);
                hn::Store(longer, di, lanes.span + o);
                hn::Store(hn::IfThenElse(move, hn::Add(passes, longer), nextAnchor), di, lanes.nextAnchor + o);
            }
            std::uint8_t doneBits[MaxLanes / 8 + 1] = {};
            hn::StoreMaskBits(d, done, doneBits);
            if (doneBits[0] == 0)
                continue;
            std::uint8_t escapedBits[MaxLanes / 8 + 1] = {};
            hn::StoreMaskBits(d, escaped, escapedBits);
            for (unsigned bits = doneBits[0]; bits != 0; bits &= bits - 1) {
                const std::size_t lane = static_cast<std::size_t>(std::countr_zero(bits));
                if (lanes.at[o + lane] >= 0)
                    finish(o + lane, escapedBits[0] >> lane & 1, cycledBits[0] >> lane & 1);
            }
        }
    }
}

void EscapeCountsFast(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k)
{
    const hn::CappedTag<double, MaxLanes> d;
    const std::size_t width = hn::Lanes(d);
    Scratch& s = scratch;
    findMirrors(q, rows, s);
    s.fresh.reserve(columns * s.counted.size());
    s.late.reserve(columns * s.counted.size());

    // The counted rows in whole vectors, the last one padded.
    const std::size_t counted = s.counted.size();
    const std::size_t padded = (counted + width - 1) / width * width;
    s.countedQ.resize(padded);
    for (std::size_t n = 0; n < padded; ++n)
        s.countedQ[n] = n < counted ? q[s.counted[n]] : 0.0;

    for (std::size_t i = 0; i < columns; ++i) {
        const auto vp = hn::Set(d, p[i]);
        int* column = k + i * rows;
        for (std::size_t n = 0; n < padded; n += width) {
            std::uint8_t bits[MaxLanes / 8 + 1] = {};
            hn::StoreMaskBits(d, inKnownInterior(d, vp, hn::LoadU(d, s.countedQ.data() + n)), bits);
            for (std::size_t lane = 0; lane < width && n + lane < counted; ++lane) {
                const int j = s.counted[n + lane];
                if (bits[0] >> lane & 1)
                    column[j] = IterationLimit;
                else
                    s.fresh.push(static_cast<int>(i * rows) + j, p[i], q[j], 0, 0, 0);
            }
        }
    }
    runRound<false, EarlyPassesPerBlock, EarlyStreams>(d, s.fresh, EarlyPasses, &s.late, k);
    runRound<true, LatePassesPerBlock, LateStreams>(d, s.late, IterationLimit, nullptr, k);

    for (std::size_t j = 0; j < rows; ++j) {
        if (s.mirrorOf[j] < 0)
            continue;
        for (std::size_t i = 0; i < columns; ++i)
            k[i * rows + j] = k[i * rows + static_cast<std::size_t>(s.mirrorOf[j])];
    }
}

std::size_t LanesPerVector() { return hn::Lanes(hn::CappedTag<double, MaxLanes>()); }

} // namespace HWY_NAMESPACE
} // namespace fractal
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fractal {
namespace {

struct Compiled {
    CompiledTarget target;
    void (*counter)(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k);
    std::size_t (*lanes)();
};

// What this build made code for, best first (HighwayTargets.h); the build's
// own baseline, and the fallbacks, run wherever the program does.
constexpr Compiled Built[] = {
#if HWY_TARGETS & HWY_AVX3
    {{HWY_AVX3, N_AVX3::CompiledFeatures}, &N_AVX3::EscapeCountsFast, &N_AVX3::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_AVX2
    {{HWY_AVX2, N_AVX2::CompiledFeatures}, &N_AVX2::EscapeCountsFast, &N_AVX2::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_SSE4
    {{HWY_SSE4, N_SSE4::CompiledFeatures}, &N_SSE4::EscapeCountsFast, &N_SSE4::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {{HWY_SSSE3, N_SSSE3::CompiledFeatures}, &N_SSSE3::EscapeCountsFast, &N_SSSE3::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_SVE2
    {{HWY_SVE2, N_SVE2::CompiledFeatures}, &N_SVE2::EscapeCountsFast, &N_SVE2::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_SVE
    {{HWY_SVE, N_SVE::CompiledFeatures}, &N_SVE::EscapeCountsFast, &N_SVE::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_RVV
    {{HWY_RVV, N_RVV::CompiledFeatures}, &N_RVV::EscapeCountsFast, &N_RVV::LanesPerVector},
#endif
    {{HWY_STATIC_TARGET, {}}, &HWY_STATIC_DISPATCH(EscapeCountsFast), &HWY_STATIC_DISPATCH(LanesPerVector)},
#if HWY_TARGETS & HWY_EMU128
    {{HWY_EMU128, {}}, &N_EMU128::EscapeCountsFast, &N_EMU128::LanesPerVector},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {{HWY_SCALAR, {}}, &N_SCALAR::EscapeCountsFast, &N_SCALAR::LanesPerVector},
#endif
};

constexpr auto BuiltTargets = [] {
    std::array<CompiledTarget, std::size(Built)> targets{};
    for (std::size_t n = 0; n < std::size(Built); ++n)
        targets[n] = Built[n].target;
    return targets;
}();

// The best target that this processor runs, or `target` if it is one of them.
const Compiled* compiledFor(std::int64_t target)
{
    const std::vector<std::int64_t> runnable = runnableTargets(BuiltTargets);
    const bool runs = std::find(runnable.begin(), runnable.end(), target) != runnable.end();
    const std::int64_t chosen = runs ? target : runnable.front();
    for (const Compiled& built : Built)
        if (built.target.target == chosen)
            return &built;
    return &Built[0];
}

std::atomic<const Compiled*> chosen{nullptr};

const Compiled& current()
{
    const Compiled* compiled = chosen.load(std::memory_order_relaxed);
    if (!compiled) {
        compiled = compiledFor(0);
        chosen.store(compiled, std::memory_order_relaxed);
    }
    return *compiled;
}

} // namespace

void escapeCountsFast(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k)
{
    current().counter(p, columns, q, rows, k);
}

std::vector<std::int64_t> countingTargets()
{
    return runnableTargets(BuiltTargets);
}

void chooseCountingTarget(std::int64_t target)
{
    chosen.store(compiledFor(target), std::memory_order_relaxed);
}

std::int64_t countingTarget()
{
    return current().target.target;
}

std::size_t countingLanes()
{
    return current().lanes();
}

} // namespace fractal
#endif
