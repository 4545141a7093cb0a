#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Prints as the console reporter does, and keeps each benchmark's time for a
// summary: the median where it was repeated, else its one run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = time;
            else if (run.run_type == Run::RT_Iteration)
                singles_[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // In seconds.
    std::optional<double> seconds(const std::string& name) const
    {
        if (const auto median = medians_.find(name); median != medians_.end())
            return median->second;
        if (const auto single = singles_.find(name); single != singles_.end())
            return single->second;
        return std::nullopt;
    }

private:
    std::map<std::string, double> medians_, singles_;
};
