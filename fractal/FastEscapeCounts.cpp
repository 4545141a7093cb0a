// The escape-time iteration many lanes at a time, compiled once for every
// instruction set Highway targets; the widest one the processor has is chosen
// at run time.
//
// Lanes run blocks of passes and are looked at only between blocks: within a
// block each lane notes the pass at which it first escaped. Every pass does
// the plain loop's operations in its order, so every value is the same to the
// bit; the passes a lane makes after its escape are thrown away.
//
// Points in the known interior (KnownInterior.h) are not iterated at all.
// Most other points that escape do so early, so the work goes in two rounds.
// The first runs every point for at most EarlyPasses passes and only watches
// for escapes. The second takes the points still going, and also watches each
// orbit for an exact return to an earlier point of its own (an anchor, moved
// on as in Brent's cycle detection so that a cycle of any length is found):
// such an orbit repeats points that did not escape, and never will.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FastEscapeCounts.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/aligned_allocator.h>
#include <hwy/highway.h>

#include "DrawingConstants.h"
#include "FastEscapeCounts.h"
#include "KnownInterior.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifndef FRACTAL_FAST_ESCAPE_COUNTS_ONCE
#define FRACTAL_FAST_ESCAPE_COUNTS_ONCE
namespace fractal {
namespace {

// Passes per block: short enough that a lane waits little after its point
// escapes, long enough to spread the cost of looking at the lanes. Early
// escapes are the most common, so the first round looks more often. Both
// rounds end on a block boundary.
constexpr int EarlyPasses = 50;
constexpr int EarlyPassesPerBlock = 5;
constexpr int LatePassesPerBlock = 10;
static_assert(EarlyPasses % EarlyPassesPerBlock == 0);
// Vectors of orbits in flight at once: independent chains hide each pass's latency.
constexpr std::size_t EarlyStreams = 2;
constexpr std::size_t LateStreams = 2;
static_assert((IterationLimit - EarlyPasses) % LatePassesPerBlock == 0);

// Scratch memory, kept from call to call so that a draw's columns allocate
// nothing after the first. Every slice starts on a vector boundary.
class Arena {
public:
    void reset(std::size_t doubleCount, std::size_t intCount)
    {
        grow(doubles_, doubleCapacity_, doubleCount + Slices * Alignment);
        grow(ints_, intCapacity_, intCount + Slices * Alignment);
        doublesUsed_ = intsUsed_ = 0;
    }
    double* doubles(std::size_t count) { return take(doubles_.get(), doublesUsed_, count); }
    int* ints(std::size_t count) { return take(ints_.get(), intsUsed_, count); }

    // At most this many slices of each kind are taken between resets; each
    // wastes less than Alignment elements in rounding up.
    static constexpr std::size_t Slices = 16;

private:
    static constexpr std::size_t Alignment = 16;  // elements: 64 bytes and more for both kinds

    template <class T>
    static void grow(hwy::AlignedFreeUniquePtr<T[]>& buffer, std::size_t& capacity, std::size_t needed)
    {
        if (needed > capacity) {
            buffer = hwy::AllocateAligned<T>(needed);
            capacity = needed;
        }
    }
    template <class T>
    static T* take(T* buffer, std::size_t& used, std::size_t count)
    {
        T* slice = buffer + used;
        used += (count + Alignment - 1) / Alignment * Alignment;
        return slice;
    }

    hwy::AlignedFreeUniquePtr<double[]> doubles_;
    hwy::AlignedFreeUniquePtr<int[]> ints_;
    std::size_t doubleCapacity_ = 0, intCapacity_ = 0, doublesUsed_ = 0, intsUsed_ = 0;
};

// Orbits waiting for a lane: the point, where its orbit stands and its passes so far.
struct Orbits {
    static constexpr std::size_t DoubleFields = 3;

    Orbits(Arena& arena, std::size_t capacity)
        : point(arena.ints(capacity)), x(arena.doubles(capacity)), y(arena.doubles(capacity)),
          k(arena.doubles(capacity)) {}

    void push(int j, double atX, double atY, double passes)
    {
        point[count] = j;
        x[count] = atX;
        y[count] = atY;
        k[count] = passes;
        ++count;
    }

    int* point;
    double *x, *y, *k;
    std::size_t count = 0;
};

// Where every lane's orbit stands between blocks.
struct LaneStates {
    static constexpr std::size_t Fields = 10;

    LaneStates(Arena& arena, std::size_t lanes)
        : lanes(lanes), storage(arena.doubles(lanes * Fields)), point(arena.ints(lanes)) {}

    double* field(std::size_t n) const { return storage + n * lanes; }

    std::size_t lanes;
    double* storage;
    int* point;  // the point in each lane, -1 for none
    double* x = field(0);
    double* y = field(1);
    double* q = field(2);
    double* k = field(3);        // passes done, up to the end of the last block
    double* steps = field(4);    // passes in the last block up to the first escape
    double* escaped = field(5);  // all bits set where the last block saw an escape
    double* cycled = field(6);   // all bits set where it came back to its anchor
    double* anchorX = field(7);
    double* anchorY = field(8);
    double* nextAnchor = field(9);  // the k at which the anchor moves next
};

thread_local Arena scratch;

bool isSet(double mask) { return std::bit_cast<std::uint64_t>(mask) != 0; }

} // namespace
} // namespace fractal
#endif

HWY_BEFORE_NAMESPACE();
namespace fractal {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// At most this many lanes a vector, so that a vector's mask bits fit a word.
constexpr std::size_t MaxLanes = 8;

// Whether c = p + qi lies in the known interior (see KnownInterior.h).
template <class D, class V = hn::Vec<D>>
HWY_INLINE auto inKnownInterior(D d, V p, V q)
{
    const V q2 = q * q;
    const V dp = p - hn::Set(d, BulbCentre);
    const auto inBulb = hn::Lt(dp * dp + q2, hn::Set(d, BulbRadius * BulbRadius));
    const V pc = p - hn::Set(d, CardioidCusp);
    const V rho2 = pc * pc + q2;
    const auto inCardioid =
        hn::Lt(hn::Set(d, 2.0) * rho2, hn::Set(d, KnownInteriorShrink) * (hn::Sqrt(rho2) - pc));
    return hn::Or(inBulb, inCardioid);
}

// One block of passes for the lanes from `offset`. Returns a bit for each
// lane that is done with this round: it escaped, came back to its anchor, or
// reached `limit`.
template <bool WatchCycles, int PassesPerBlock, class D, class V = hn::Vec<D>>
HWY_INLINE std::uint64_t runBlock(D d, V vp, V limit, const LaneStates& s, std::size_t offset)
{
    const V two = hn::Set(d, 2.0);
    const V one = hn::Set(d, 1.0);
    const V bound = hn::Set(d, EscapeBound);
    const V block = hn::Set(d, PassesPerBlock);
    const V q = hn::Load(d, s.q + offset);
    const V k = hn::Load(d, s.k + offset);
    V x = hn::Load(d, s.x + offset);
    V y = hn::Load(d, s.y + offset);

    V anchorX = x, anchorY = y;
    if constexpr (WatchCycles) {
        V nextAnchor = hn::Load(d, s.nextAnchor + offset);
        const auto moveAnchor = hn::Eq(k, nextAnchor);
        anchorX = hn::IfThenElse(moveAnchor, x, hn::Load(d, s.anchorX + offset));
        anchorY = hn::IfThenElse(moveAnchor, y, hn::Load(d, s.anchorY + offset));
        nextAnchor = hn::IfThenElse(moveAnchor, nextAnchor + nextAnchor, nextAnchor);
        hn::Store(anchorX, d, s.anchorX + offset);
        hn::Store(anchorY, d, s.anchorY + offset);
        hn::Store(nextAnchor, d, s.nextAnchor + offset);
    }

    V xx = x * x, yy = y * y;
    V steps = hn::Zero(d);
    auto escaped = hn::Gt(xx + yy, bound);  // never at a block's start: the lane would be done
    auto cycled = escaped;

    for (int pass = 0; pass < PassesPerBlock; ++pass) {
        const V previousX = x;
        x = xx - yy + vp;
        y = two * previousX * y + q;
        xx = x * x;
        yy = y * y;
        steps = hn::IfThenElse(escaped, steps, steps + one);
        escaped = hn::Or(escaped, hn::Gt(xx + yy, bound));
        if constexpr (WatchCycles)
            cycled = hn::Or(cycled, hn::And(hn::Eq(x, anchorX), hn::Eq(y, anchorY)));
    }

    const V passes = k + block;
    hn::Store(x, d, s.x + offset);
    hn::Store(y, d, s.y + offset);
    hn::Store(passes, d, s.k + offset);
    hn::Store(steps, d, s.steps + offset);
    hn::Store(hn::VecFromMask(d, escaped), d, s.escaped + offset);
    hn::Store(hn::VecFromMask(d, cycled), d, s.cycled + offset);
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d, hn::Or(hn::Or(escaped, cycled), hn::Eq(passes, limit)), bits);
    std::uint64_t done = 0;
    std::memcpy(&done, bits, sizeof done);
    return done;
}

// Runs every orbit of `in` until it escapes, returns to its anchor or
// reaches `limit` passes. Escapes and cycles go into k; orbits at the limit
// go into `out`, or into k as inside the set when there is no `out`.
template <bool WatchCycles, int PassesPerBlock, std::size_t Streams, class D>
void runRound(D d, double p, const double* q, int* k, Orbits& in, int limit, Orbits* out)
{
    const std::size_t lanes = hn::Lanes(d) * Streams;
    LaneStates s(scratch, lanes);
    std::size_t next = 0;
    std::size_t busy = 0;

    auto start = [&](std::size_t lane) {
        if (next < in.count) {
            const int j = in.point[next];
            s.point[lane] = j;
            s.x[lane] = in.x[next];
            s.y[lane] = in.y[next];
            s.k[lane] = s.nextAnchor[lane] = in.k[next];
            s.q[lane] = q[j];
            ++next;
            ++busy;
        } else {
            s.point[lane] = -1;
            s.x[lane] = s.y[lane] = s.q[lane] = s.k[lane] = s.nextAnchor[lane] = 0;
        }
    };
    // Records the count of a lane that is done, or hands its orbit on.
    auto finish = [&](std::size_t lane) {
        const int j = s.point[lane];
        const int passes = static_cast<int>(s.k[lane]);
        // An escape comes before any return to the anchor: once the orbit is
        // on a cycle of points that did not escape, it never escapes.
        if (isSet(s.escaped[lane]))
            k[j] = passes - PassesPerBlock + static_cast<int>(s.steps[lane]);
        else if (isSet(s.cycled[lane]) || !out)
            k[j] = IterationLimit;
        else
            out->push(j, s.x[lane], s.y[lane], passes);
        --busy;
        start(lane);
    };
    for (std::size_t lane = 0; lane < lanes; ++lane)
        start(lane);

    const auto vp = hn::Set(d, p);
    const auto vlimit = hn::Set(d, static_cast<double>(limit));
    const std::size_t width = hn::Lanes(d);
    std::uint64_t done[Streams];
    while (busy > 0) {
        for (std::size_t stream = 0; stream < Streams; ++stream)
            done[stream] = runBlock<WatchCycles, PassesPerBlock>(d, vp, vlimit, s, stream * width);
        for (std::size_t stream = 0; stream < Streams; ++stream) {
            for (std::uint64_t bits = done[stream]; bits != 0; bits &= bits - 1) {
                const std::size_t lane = stream * width + static_cast<std::size_t>(std::countr_zero(bits));
                if (s.point[lane] >= 0)
                    finish(lane);
            }
        }
    }
}

void EscapeCountsFast(double p, const double* q, int* k, std::size_t n)
{
    const hn::CappedTag<double, MaxLanes> d;
    const std::size_t width = hn::Lanes(d);
    const std::size_t padded = (n + width - 1) / width * width;
    const std::size_t lanes = width * (EarlyStreams + LateStreams);
    scratch.reset(2 * Orbits::DoubleFields * n + padded + LaneStates::Fields * lanes, 2 * n + lanes);
    Orbits fresh(scratch, n), late(scratch, n);

    // The column's rows in whole vectors, the last one padded.
    double* rows = scratch.doubles(padded);
    std::fill(std::copy(q, q + n, rows), rows + padded, 0.0);
    const auto vp = hn::Set(d, p);
    for (std::size_t j = 0; j < padded; j += width) {
        std::uint8_t bits[8] = {};
        hn::StoreMaskBits(d, inKnownInterior(d, vp, hn::Load(d, rows + j)), bits);
        for (std::size_t lane = 0; lane < width && j + lane < n; ++lane) {
            if (bits[lane / 8] >> (lane % 8) & 1)
                k[j + lane] = IterationLimit;
            else
                fresh.push(static_cast<int>(j + lane), 0, 0, 0);
        }
    }
    runRound<false, EarlyPassesPerBlock, EarlyStreams>(d, p, q, k, fresh, EarlyPasses, &late);
    runRound<true, LatePassesPerBlock, LateStreams>(d, p, q, k, late, IterationLimit, nullptr);
}

} // namespace HWY_NAMESPACE
} // namespace fractal
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fractal {

HWY_EXPORT(EscapeCountsFast);

void escapeCountsFast(double p, const double* q, int* k, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH(EscapeCountsFast)(p, q, k, n);
}

} // namespace fractal
#endif
