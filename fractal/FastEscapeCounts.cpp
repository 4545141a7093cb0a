// The escape-time iteration many lanes at a time. Each lane does exactly the
// plain loop's operations in its order, and stops counting at its own k.
// Compiled once for every instruction set Highway targets; the widest one the
// processor has is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "FastEscapeCounts.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/aligned_allocator.h>
#include <hwy/highway.h>

#include "DrawingConstants.h"
#include "FastEscapeCounts.h"
#include "KnownInterior.h"

#include <bit>
#include <cstdint>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace fractal {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vectors of orbits in flight at once: independent chains hide each pass's latency.
constexpr std::size_t Streams = 2;
// Passes between looks at which lanes have finished, to refill them.
constexpr int PassesPerBlock = 8;

// Where every lane's orbit stands between blocks of passes.
struct LaneStates {
    explicit LaneStates(std::size_t lanes)
        : storage(hwy::AllocateAligned<double>(lanes * Fields)), lanes(lanes) {}

    double* field(std::size_t n) const { return storage.get() + n * lanes; }

    static constexpr std::size_t Fields = 10;
    hwy::AlignedFreeUniquePtr<double[]> storage;
    std::size_t lanes;
    double* x = field(0);
    double* y = field(1);
    double* xx = field(2);  // x * x of the current x, reused by the next pass
    double* yy = field(3);
    double* k = field(4);
    double* q = field(5);
    double* savedX = field(6);  // the (x, y) at pass nextSave / 2, for cycle detection
    double* savedY = field(7);
    double* nextSave = field(8);
    double* running = field(9);  // all bits set while the lane's point is counting
};

template <class D, class V = hn::Vec<D>>
HWY_INLINE void runPasses(D d, double p, const LaneStates& s, std::size_t offset)
{
    const V vp = hn::Set(d, p);
    const V two = hn::Set(d, 2.0);
    const V one = hn::Set(d, 1.0);
    const V bound = hn::Set(d, EscapeBound);
    const V limit = hn::Set(d, static_cast<double>(IterationLimit));

    V x = hn::Load(d, s.x + offset), y = hn::Load(d, s.y + offset);
    V xx = hn::Load(d, s.xx + offset), yy = hn::Load(d, s.yy + offset);
    V k = hn::Load(d, s.k + offset), q = hn::Load(d, s.q + offset);
    V savedX = hn::Load(d, s.savedX + offset), savedY = hn::Load(d, s.savedY + offset);
    V nextSave = hn::Load(d, s.nextSave + offset);
    auto running = hn::MaskFromVec(hn::Load(d, s.running + offset));

    for (int pass = 0; pass < PassesPerBlock; ++pass) {
        const V previousX = x;
        x = xx - yy + vp;
        y = two * previousX * y + q;
        xx = x * x;
        yy = y * y;
        k = hn::IfThenElse(running, k + one, k);
        const auto escaped = hn::Gt(xx + yy, bound);
        const auto cycled = hn::And(hn::Eq(x, savedX), hn::Eq(y, savedY));
        // An orbit back at an earlier point repeats forever without escaping.
        k = hn::IfThenElse(hn::And(running, hn::AndNot(escaped, cycled)), limit, k);
        running = hn::AndNot(hn::Or(hn::Or(escaped, cycled), hn::Eq(k, limit)), running);
        const auto save = hn::And(running, hn::Eq(k, nextSave));
        savedX = hn::IfThenElse(save, x, savedX);
        savedY = hn::IfThenElse(save, y, savedY);
        nextSave = hn::IfThenElse(save, nextSave + nextSave, nextSave);
    }

    hn::Store(x, d, s.x + offset);
    hn::Store(y, d, s.y + offset);
    hn::Store(xx, d, s.xx + offset);
    hn::Store(yy, d, s.yy + offset);
    hn::Store(k, d, s.k + offset);
    hn::Store(savedX, d, s.savedX + offset);
    hn::Store(savedY, d, s.savedY + offset);
    hn::Store(nextSave, d, s.nextSave + offset);
    hn::Store(hn::VecFromMask(d, running), d, s.running + offset);
}

void EscapeCountsFast(double p, const double* q, int* k, std::size_t n)
{
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d) * Streams;
    LaneStates s(lanes);

    // The points left to iterate, and the lane each is in.
    auto pending = hwy::AllocateAligned<int>(n + lanes);
    std::size_t pendingCount = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (inKnownInterior(p, q[j]))
            k[j] = IterationLimit;
        else
            pending[pendingCount++] = static_cast<int>(j);
    }
    int* point = pending.get() + n;
    std::size_t next = 0;
    std::size_t busy = 0;

    const double allBits = std::bit_cast<double>(~std::uint64_t{0});
    auto start = [&](std::size_t lane) {
        s.x[lane] = s.y[lane] = s.xx[lane] = s.yy[lane] = s.k[lane] = 0;
        s.savedX[lane] = s.savedY[lane] = std::numeric_limits<double>::quiet_NaN();
        s.nextSave[lane] = 1;
        if (next < pendingCount) {
            point[lane] = pending[next++];
            s.q[lane] = q[point[lane]];
            s.running[lane] = allBits;
            ++busy;
        } else {
            point[lane] = -1;
            s.q[lane] = 0;
            s.running[lane] = 0;
        }
    };
    for (std::size_t lane = 0; lane < lanes; ++lane)
        start(lane);

    while (busy > 0) {
        for (std::size_t stream = 0; stream < Streams; ++stream)
            runPasses(d, p, s, stream * hn::Lanes(d));
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            if (point[lane] < 0 || std::bit_cast<std::uint64_t>(s.running[lane]) != 0)
                continue;
            k[point[lane]] = static_cast<int>(s.k[lane]);
            --busy;
            start(lane);
        }
    }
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
