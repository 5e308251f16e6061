#pragma once

#include "speakermodels/GgufModelFile.h"

#include <QString>

#include <ggml.h>

#include <memory>
#include <string>
#include <vector>

namespace sayloom::testing {

// The fixtures of this area: tests/data/nemotron/<name> (written by
// scripts/models/make_nemotron_fixtures.py).
inline QString nemotronFixture(const QString &name)
{
    return QStringLiteral(SAYLOOM_TEST_DATA_DIR "/nemotron/") + name;
}

// The PyTorch references: tensors in ggml order (fastest dimension first), computed in double
// precision and stored in single precision.
class NemotronReference {
public:
    NemotronReference()
        : m_file(std::make_unique<GgufModelFile>(nemotronFixture(QStringLiteral("references.gguf")),
                                                 "nemotron-reference", QStringLiteral("эталон")))
    {
    }

    std::vector<float> values(const std::string &name) const
    {
        const std::int64_t rows = m_file->dimension(name.c_str(), 1);
        const std::int64_t width = m_file->dimension(name.c_str(), 0);
        ggml_tensor *t = m_file->tensor(name.c_str(), {width, rows});
        const float *data = static_cast<const float *>(t->data);
        return std::vector<float>(data, data + width * rows);
    }
    int rows(const std::string &name) const { return static_cast<int>(m_file->dimension(name.c_str(), 1)); }
    int count(const std::string &name) const
    {
        return static_cast<int>(m_file->unsignedValue(name.c_str(), 0, 1u << 30));
    }
    float number(const std::string &name) const { return m_file->floatValue(name.c_str(), -1e38f, 1e38f); }

private:
    std::unique_ptr<GgufModelFile> m_file;
};

inline double maxDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

} // namespace sayloom::testing
