#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <random>

namespace sayloom::testing {

// A small seeded mutation fuzzer: each round takes one of the seed inputs and applies a few random
// mutations (bit flips, byte changes, insertions, deletions, duplications, splices with another
// seed, truncation, interesting bytes). The same seed number gives the same inputs, so a failure
// can be replayed; SAYLOOM_FUZZ_SEED and SAYLOOM_FUZZ_ITERATIONS change seed and length of a run.
class MutationFuzzer {
public:
    explicit MutationFuzzer(QList<QByteArray> seeds);

    // Runs `target` on the seeds themselves and then on `iterations` mutated inputs. Returns the
    // number of inputs tried.
    int run(const std::function<void(const QByteArray &)> &target, int iterations);
    // The number of rounds the environment variable asks for, else `fallback`.
    static int iterations(int fallback, const char *variable = "SAYLOOM_FUZZ_ITERATIONS");

    QByteArray mutate(QByteArray input);
    std::mt19937_64 &random() { return m_random; }
    std::uint64_t seed() const { return m_seed; }

private:
    std::size_t below(std::size_t bound);

    QList<QByteArray> m_seeds;
    std::uint64_t m_seed;
    std::mt19937_64 m_random;
};

} // namespace sayloom::testing
