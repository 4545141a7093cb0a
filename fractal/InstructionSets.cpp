/*
 * Decides which compiled targets this processor can run, by looking up their feature names among
 * the extensions reported for it. Lists split at commas, then items at plus signs, and one absent
 * name rejects the target. Survivors keep their input order.
 */
#include "InstructionSets.h"

#include "ProcessorExtensions.h"

#include <algorithm>

namespace fractal {

namespace {

bool present(std::string_view name)
{
    // Filled once, on the first call; later lookups reuse it.
    static const std::vector<Extension> extensions = processorExtensions();
    const auto known = std::find_if(extensions.begin(), extensions.end(),
                                    [name](const Extension& e) { return e.name == name; });
    return known != extensions.end() && known->present;
}

// One item of the list: a name ("avx2"), or extensions added each with a
// plus sign, as Arm's and RISC-V's compilers write them ("+sve2+sve2-aes",
// "arch=+v").
bool itemRuns(std::string_view item)
{
    constexpr std::string_view Arch = "arch=";
    if (item.starts_with(Arch) && item.size() > Arch.size() && item[Arch.size()] == '+')
        item.remove_prefix(Arch.size());
    if (!item.starts_with('+'))
        return present(item);
    while (!item.empty()) {
        item.remove_prefix(1);  // the plus sign
        // For "+sve2+sve2-aes" this finds 4, checks "sve2" and leaves "+sve2-aes"; at the last
        // name, npos makes substr take the rest.
        const std::size_t plus = item.find('+');
        if (!present(item.substr(0, plus)))
            return false;
        item = plus == std::string_view::npos ? std::string_view() : item.substr(plus);
    }
    return true;
}

} // namespace

bool processorRuns(std::string_view features)
{
    // An empty list skips the loop and passes, which lets the baseline run.
    while (!features.empty()) {
        const std::size_t comma = features.find(',');
        if (!itemRuns(features.substr(0, comma)))
            return false;
        features = comma == std::string_view::npos ? std::string_view() : features.substr(comma + 1);
    }
    return true;
}

std::vector<std::int64_t> runnableTargets(std::span<const CompiledTarget> compiled)
{
    std::vector<std::int64_t> targets;
    for (const CompiledTarget& c : compiled)
        if (std::find(targets.begin(), targets.end(), c.target) == targets.end() && processorRuns(c.features))
            targets.push_back(c.target);
    return targets;
}

} // namespace fractal
