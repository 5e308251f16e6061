// What every benchmark program shares with scripts/bench: each figure it measures is printed as one
// line on standard output,
//
//   BENCH_FIGURE {"benchmark":"store","figure":"...","input":"...","threads":1,"ours":1014,"peer":983,
//                 "unit":"ms","ratio":1.03,"target":"<= 1.5x","holds":true}
//
// with exactly these keys in this order (a program may also print the line by hand), and
// Google Benchmark's runs are kept by a reporter so that the figures can be taken from them.
#pragma once

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sayloom::bench {

// A positive whole number from the environment, or the fallback when it is unset or not one.
inline int environmentNumber(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= 1'000'000'000 ? static_cast<int>(value) : fallback;
}

struct Figure {
    Figure(std::string benchmarkName, std::string what, std::string inputSize, int threadCount, std::string unitName)
        : benchmark(std::move(benchmarkName)), figure(std::move(what)), input(std::move(inputSize)),
          threads(threadCount), unit(std::move(unitName))
    {
    }

    std::string benchmark;   // the program's area, as in bench_<area>
    std::string figure;      // what was measured
    std::string input;       // the size of the input
    int threads = 1;
    double ours = NAN;
    std::optional<double> peer;   // none when there is no peer or it did not run
    std::string unit;
    std::optional<double> ratio;  // ours / peer
    std::string target;
    std::optional<bool> holds;

    // Ratio ours / peer (when the peer ran) and whether it stays within the limit.
    Figure &ratioAtMost(double limit, std::string text)
    {
        target = std::move(text);
        fillRatio();
        holds = ratio ? std::optional<bool>(*ratio <= limit) : std::nullopt;
        return *this;
    }
    Figure &ratioAtLeast(double limit, std::string text)
    {
        target = std::move(text);
        fillRatio();
        holds = ratio ? std::optional<bool>(*ratio >= limit) : std::nullopt;
        return *this;
    }
    // A target on our own figure; the ratio is still given when the peer ran.
    Figure &oursAtMost(double limit, std::string text)
    {
        target = std::move(text);
        fillRatio();
        holds = std::isfinite(ours) ? std::optional<bool>(ours <= limit) : std::nullopt;
        return *this;
    }
    Figure &noTarget()
    {
        target.clear();
        fillRatio();
        holds.reset();
        return *this;
    }

private:
    void fillRatio()
    {
        if (peer && std::isfinite(*peer) && *peer > 0 && std::isfinite(ours))
            ratio = ours / *peer;
        else
            ratio.reset();
    }
};

inline std::string figureLine(const Figure &figure)
{
    using Json = nlohmann::ordered_json;
    const auto number = [](std::optional<double> value) {
        return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
    };
    Json line;
    line["benchmark"] = figure.benchmark;
    line["figure"] = figure.figure;
    line["input"] = figure.input;
    line["threads"] = figure.threads;
    line["ours"] = number(figure.ours);
    line["peer"] = number(figure.peer);
    line["unit"] = figure.unit;
    line["ratio"] = number(figure.ratio);
    line["target"] = figure.target;
    line["holds"] = figure.holds ? Json(*figure.holds) : Json(nullptr);
    return "BENCH_FIGURE " + line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline void printFigure(const Figure &figure)
{
    std::printf("%s\n", figureLine(figure).c_str());
    std::fflush(stdout);
}

// Google Benchmark's console output as usual, with every finished run kept by its registered name
// (several registrations may share a name: their runs are taken together).
class RunCollector : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: scripts/bench keeps the output in a log file.
    RunCollector() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                kept.push_back(run);
        }
        benchmark::ConsoleReporter::ReportRuns(reports);
    }

    std::vector<const Run *> runs(std::string_view name) const
    {
        std::vector<const Run *> found;
        for (const Run &run : kept) {
            if (run.run_name.function_name == name)
                found.push_back(&run);
        }
        return found;
    }

    // Mean wall (or manual) time of one iteration in seconds over every run of that name.
    std::optional<double> seconds(std::string_view name) const
    {
        double total = 0;
        double iterations = 0;
        for (const Run *run : runs(name)) {
            total += run->real_accumulated_time;
            iterations += static_cast<double>(run->iterations);
        }
        return iterations > 0 ? std::optional<double>(total / iterations) : std::nullopt;
    }
    std::optional<double> milliseconds(std::string_view name) const
    {
        const auto value = seconds(name);
        return value ? std::optional<double>(*value * 1000.0) : std::nullopt;
    }

    // The largest value of a counter over every run of that name.
    std::optional<double> largestCounter(std::string_view name, const std::string &counterName) const
    {
        std::optional<double> largest;
        for (const Run *run : runs(name)) {
            const auto it = run->counters.find(counterName);
            if (it != run->counters.end() && (!largest || it->second.value > *largest))
                largest = it->second.value;
        }
        return largest;
    }

private:
    std::vector<Run> kept;
};

} // namespace sayloom::bench
