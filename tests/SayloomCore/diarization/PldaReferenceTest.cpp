#include "diarization/OfflineDiarizationService.h"
#include "diarization/OfflineDiarizer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace sayloom;
using sayloom::testing::testDataPath;

namespace {

std::vector<double> numbers(const QJsonArray &array)
{
    std::vector<double> values;
    for (const QJsonValue &value : array)
        values.push_back(value.toDouble());
    return values;
}

} // namespace

// scripts/models/make_plda_reference.py draws a pyannote-style PLDA folder, converts it with the
// converter the program's model is made with, and computes pyannote's x-vector and PLDA transforms
// in double precision (its eigenproblem solved another way than the converter's). The program's
// features match them up to each basis vector's sign, which an eigen-decomposition leaves open.
TEST(PldaReference, FeaturesAndVariancesMatchTheDoublePrecisionReference)
{
    const QString folder = testDataPath(QStringLiteral("diarization/reference/"));
    QFile file(folder + QStringLiteral("plda-reference.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject reference = QJsonDocument::fromJson(file.readAll()).object();
    const std::vector<double> psi = numbers(reference.value(QStringLiteral("psi")).toArray());
    const QJsonArray embeddings = reference.value(QStringLiteral("embeddings")).toArray();
    const QJsonArray features = reference.value(QStringLiteral("features")).toArray();
    ASSERT_EQ(embeddings.size(), 6);
    ASSERT_EQ(features.size(), embeddings.size());

    const Plda plda(folder + QStringLiteral("plda-rho.gguf"),
                    OfflineDiarizationService::readPLDAParameters(folder + QStringLiteral("plda-parameters.json")));
    ASSERT_EQ(plda.inputDimension(), 64);
    ASSERT_EQ(plda.dimension(), 32);
    ASSERT_EQ(psi.size(), 32u);
    // Stored as 32-bit floats: relative error of a few units in 1e-7.
    for (int d = 0; d < plda.dimension(); ++d)
        EXPECT_NEAR(plda.phi()[d], psi[d], 1e-6 * psi[d]) << d;

    std::vector<std::vector<double>> ours, theirs;
    for (qsizetype i = 0; i < embeddings.size(); ++i) {
        std::vector<float> embedding;
        for (double value : numbers(embeddings[i].toArray()))
            embedding.push_back(float(value));
        ours.push_back(plda.features(embedding));
        theirs.push_back(numbers(features[i].toArray()));
        ASSERT_EQ(ours.back().size(), theirs.back().size());
    }
    for (int d = 0; d < plda.dimension(); ++d) {
        double agreement = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            agreement += ours[i][d] * theirs[i][d];
        const double sign = agreement < 0 ? -1.0 : 1.0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i][d], sign * theirs[i][d], 2e-5) << "embedding " << i << ", dimension " << d;
    }
}
