#pragma once

#include "foundation/Cancellation.h"
#include "health/RecognitionHealth.h"
#include "health/RecognitionHealthBundle.h"
#include "recognition/VoiceprintAudit.h"
#include "store/ModelActor.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <utility>

namespace sayloom {

class Meeting;

// Gathers from the store what the recognition back-test needs: the enrolled people with their
// prints and every labelled voice of every meeting as a query. The actor reads on a context of its
// own off the main thread; the static functions read the caller's context. Fetch failures count as
// no meetings or no people.
class RecognitionHealthInputBuilder : public ModelActor {
public:
    using EnrolledAndAudit = std::pair<QList<RecognitionHealth::EnrolledSpeaker>, VoiceprintAudit::Report>;

    explicit RecognitionHealthInputBuilder(std::shared_ptr<ModelContainer> container);

    // The named people other than the owner who have a print (or the older single embedding).
    static QList<RecognitionHealth::EnrolledSpeaker> enrolled(ModelContext &context);
    // One query per speaker of the meeting (the owner aside) with embedded lines of positive length;
    // no judge statistics for meetings diarized by the Nemotron engine.
    static QList<RecognitionHealth::Query> queries(const Meeting &meeting);
    static RecognitionHealth::Inputs inputs(ModelContext &context);
    // `beforeMeeting` sees each meeting before it is read; what it throws ends the walk.
    static RecognitionHealth::Inputs inputs(ModelContext &context, const std::function<void(const Meeting &)> &beforeMeeting);
    // The cache key of the back-test within this run: the margin and judge settings, the number of
    // meetings and named people and the size of the people's stored voice data. The hash seed is
    // drawn once per process, so a signature must never be stored.
    static qint64 signature(ModelContext &context);
    // The back-test of the context's archive with the settings' judge and margin (threshold 0.30,
    // 30 s of speech), for the command line. Unlike the gathering above, a store that cannot be
    // read throws its error: an unreadable archive must not pass for a clean one.
    static RecognitionHealth::Report report(ModelContext &context);

    QCoro::Task<RecognitionHealth::Inputs> inputs();
    // The whole bundle, on the actor's context; the walk stops with `CancellationError` once the
    // token is cancelled (checked before each meeting and before the back-test).
    QCoro::Task<RecognitionHealthBundle> bundle(std::optional<RecognitionJudge> judge, float margin,
                                                CancellationToken token = {});
    // Creates a builder on the container for this one operation, with the settings' judge and margin.
    static QCoro::Task<RecognitionHealthBundle> bundle(std::shared_ptr<ModelContainer> container,
                                                       CancellationToken token = {});
    QCoro::Task<EnrolledAndAudit> enrolledAndAudit();
    // Creates a builder on the container for this one operation.
    static QCoro::Task<EnrolledAndAudit> enrolledAndAudit(std::shared_ptr<ModelContainer> container);

private:
    // With `strict`, fetch failures throw instead of reading as nothing.
    static RecognitionHealth::Inputs gather(ModelContext &context, const std::function<void(const Meeting &)> &beforeMeeting,
                                            bool strict);
};

} // namespace sayloom
