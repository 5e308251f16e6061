#include "diarization/OfflineDiarizationService.h"
#include "diarization/OfflineDiarizer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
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

// The same script runs pyannote community-1's clustering on prints of three drawn voices and of a
// blend of two: agglomerative clustering of the length-normalised prints (merge heights at least
// 0.05 from the threshold), then VBx with the published settings over the PLDA features. On these
// random PLDA weights VBx explains every print by one speaker; the other three keep priors far
// below the 1e-7 under which a cluster is dropped.
TEST(PldaReference, ClusteringMatchesTheDoublePrecisionReference)
{
    const QString folder = testDataPath(QStringLiteral("diarization/reference/"));
    QFile file(folder + QStringLiteral("plda-reference.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject reference = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("clustering")).toObject();
    const QJsonArray prints = reference.value(QStringLiteral("embeddings")).toArray();
    const QJsonArray gammaRows = reference.value(QStringLiteral("gamma")).toArray();
    const std::vector<double> pi = numbers(reference.value(QStringLiteral("pi")).toArray());
    std::vector<int> labels;
    for (const QJsonValue &value : reference.value(QStringLiteral("labels")).toArray())
        labels.push_back(value.toInt());
    ASSERT_EQ(prints.size(), 26);

    const Plda plda(folder + QStringLiteral("plda-rho.gguf"),
                    OfflineDiarizationService::readPLDAParameters(folder + QStringLiteral("plda-parameters.json")));
    const int inputs = plda.inputDimension();
    std::vector<double> normed, features;
    for (const QJsonValue &row : prints) {
        std::vector<float> print;
        for (double value : numbers(row.toArray()))
            print.push_back(float(value));
        double norm = 0;
        for (float value : print)
            norm += double(value) * value;
        norm = std::sqrt(norm);
        for (float value : print)
            normed.push_back(value / norm);
        const std::vector<double> f = plda.features(print);
        features.insert(features.end(), f.begin(), f.end());
    }
    EXPECT_EQ(centroidLinkageClusters(normed, inputs, 0.6), labels);

    const int clusters = *std::max_element(labels.begin(), labels.end()) + 1;
    ASSERT_EQ(clusters, 4);
    std::vector<double> gamma;
    for (int label : labels) {
        double sum = 0;
        for (int s = 0; s < clusters; ++s)
            sum += std::exp(s == label ? 7.0 : 0.0);
        for (int s = 0; s < clusters; ++s)
            gamma.push_back(std::exp(s == label ? 7.0 : 0.0) / sum);
    }
    const VbxResult result = vbx(features, plda.dimension(), plda.phi(), gamma, clusters, 0.07, 0.8, 20, 1e-4);
    for (int s = 0; s < clusters; ++s) {
        EXPECT_NEAR(result.pi[s], pi[s], 1e-6) << s;
        EXPECT_EQ(result.pi[s] > 1e-7, pi[s] > 1e-7) << s;
    }
    for (qsizetype t = 0; t < gammaRows.size(); ++t) {
        const std::vector<double> row = numbers(gammaRows[t].toArray());
        for (int s = 0; s < clusters; ++s)
            EXPECT_NEAR(result.gamma[std::size_t(t) * clusters + s], row[s], 1e-6) << t << ", " << s;
    }
}
