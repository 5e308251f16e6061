#include "MutationFuzzer.h"

#include <QtGlobal>

namespace sayloom::testing {

namespace {

constexpr qsizetype maxInputSize = 16 * 1024;

} // namespace

MutationFuzzer::MutationFuzzer(QList<QByteArray> seeds)
    : m_seeds(std::move(seeds)),
      m_seed(qEnvironmentVariableIsSet("SAYLOOM_FUZZ_SEED") ? qgetenv("SAYLOOM_FUZZ_SEED").toULongLong() : 20261217),
      m_random(m_seed)
{
    if (m_seeds.isEmpty())
        m_seeds.append(QByteArray());
}

std::size_t MutationFuzzer::below(std::size_t bound)
{
    return bound == 0 ? 0 : std::size_t(m_random() % bound);
}

QByteArray MutationFuzzer::mutate(QByteArray input)
{
    static const unsigned char interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x20, 0x2C, 0x3A, 0x40, 0x23,
                                                0x25, 0x26, 0x3D, 0x2B, 0x22, 0x5C, 0x7B, 0x7D, 0x5B, 0x5D,
                                                0xD0, 0xC3, 0xF0, 0xE2};
    const std::size_t rounds = 1 + below(4);
    for (std::size_t round = 0; round < rounds; ++round) {
        const auto size = std::size_t(input.size());
        switch (below(9)) {
        case 0:
            if (size > 0)
                input[qsizetype(below(size))] ^= char(1u << below(8));
            break;
        case 1:
            if (size > 0)
                input[qsizetype(below(size))] = char(m_random());
            break;
        case 2:
            input.insert(qsizetype(below(size + 1)), char(interesting[below(sizeof interesting)]));
            break;
        case 3:
            if (size > 0) {
                const std::size_t at = below(size);
                input.remove(qsizetype(at), qsizetype(1 + below(std::min<std::size_t>(8, size - at))));
            }
            break;
        case 4:
            if (size > 0) {
                const std::size_t at = below(size);
                const QByteArray piece = input.mid(qsizetype(at), qsizetype(1 + below(16)));
                input.insert(qsizetype(below(size + 1)), piece);
            }
            break;
        case 5: {
            const QByteArray &other = m_seeds[qsizetype(below(std::size_t(m_seeds.size())))];
            const std::size_t cut = below(size + 1);
            const std::size_t from = below(std::size_t(other.size()) + 1);
            input = input.left(qsizetype(cut)) + other.mid(qsizetype(from));
            break;
        }
        case 6:
            input.truncate(qsizetype(below(size + 1)));
            break;
        case 7:
            if (size > 0)
                input[qsizetype(below(size))] = char(interesting[below(sizeof interesting)]);
            break;
        case 8: {
            const std::size_t count = 1 + below(8);
            QByteArray noise(qsizetype(count), Qt::Uninitialized);
            for (char &c : noise)
                c = char(m_random());
            input.insert(qsizetype(below(size + 1)), noise);
            break;
        }
        }
        if (input.size() > maxInputSize)
            input.truncate(maxInputSize);
    }
    return input;
}

int MutationFuzzer::iterations(int fallback, const char *variable)
{
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariableIntValue(variable) : fallback;
}

int MutationFuzzer::run(const std::function<void(const QByteArray &)> &target, int iterations)
{
    int tried = 0;
    for (const QByteArray &seed : m_seeds) {
        target(seed);
        ++tried;
    }
    for (int i = 0; i < iterations; ++i) {
        target(mutate(m_seeds[qsizetype(below(std::size_t(m_seeds.size())))]));
        ++tried;
    }
    return tried;
}

} // namespace sayloom::testing
