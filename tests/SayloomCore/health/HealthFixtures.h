#pragma once

#include "recognition/RecognitionJudge.h"

namespace sayloom::testing {

// A judge that decides for any person with a print (its score is 0) and declines every voice.
inline RecognitionJudge decliningJudge()
{
    RecognitionJudge judge = RecognitionJudge::standard();
    judge.weights = QList<double>(judge.weights.size(), 0.0);
    judge.minCandidatePrints = 1;
    judge.tau = 100;
    return judge;
}

} // namespace sayloom::testing
