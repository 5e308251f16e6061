#pragma once

#include "health/RecognitionHealth.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <cmath>

// The back-test's records as JSON for golden files: ids by the gallery's names where known (meetings
// as "m<n>" from the last digits), floats as text with 4 decimals, "inf" for infinity.
namespace sayloom::testing {

class HealthJson {
public:
    explicit HealthJson(const QList<RecognitionHealth::EnrolledSpeaker> &enrolled)
    {
        for (const RecognitionHealth::EnrolledSpeaker &person : enrolled)
            m_names.insert(person.id, person.name);
    }
    // Names for ids outside the gallery.
    void name(const QUuid &id, const QString &name) { m_names.insert(id, name); }

    QJsonValue id(const QUuid &id) const
    {
        if (m_names.contains(id))
            return m_names.value(id);
        return QString(QStringLiteral("m") + QString::number(id.toString(QUuid::WithoutBraces).right(12).toLongLong()));
    }
    QJsonValue id(const std::optional<QUuid> &id) const { return id ? this->id(*id) : QJsonValue(QJsonValue::Null); }
    static QJsonValue number(float value)
    {
        if (std::isinf(value))
            return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        return QString::number(double(value), 'f', 4);
    }

    QJsonObject outcome(const RecognitionHealth::Outcome &outcome) const
    {
        using Outcome = RecognitionHealth::Outcome;
        if (const auto *r = std::get_if<Outcome::Recognized>(&outcome.value))
            return {{"recognized", QJsonObject{{"gap", number(r->gap)}}}};
        if (const auto *c = std::get_if<Outcome::Confused>(&outcome.value))
            return {{"confused", QJsonObject{{"with", id(c->withSpeakerID)}, {"gap", number(c->gap)}}}};
        const auto &n = std::get<Outcome::WouldBeNew>(outcome.value);
        return {{"wouldBeNew", QJsonObject{{"bestDistance", number(n.bestDistance)}, {"nearest", id(n.nearestID)}}}};
    }
    QJsonObject verdict(const RecognitionHealth::MeetingVerdict &verdict) const
    {
        return {{"meeting", id(verdict.meetingID)}, {"speaker", id(verdict.speakerID)}, {"outcome", outcome(verdict.outcome)}};
    }
    QJsonArray meetings(const QList<QUuid> &ids) const
    {
        QJsonArray list;
        for (const QUuid &meeting : ids)
            list.append(id(meeting));
        return list;
    }
    QJsonObject finding(const RecognitionHealth::Finding &finding) const
    {
        using namespace RecognitionHealth;
        QJsonObject diagnosis;
        if (const auto *c = std::get_if<Diagnosis::ContaminatedSet>(&finding.diagnosis.value))
            diagnosis = {{"contaminatedSet", QJsonObject{{"speaker", id(c->speakerID)}, {"outlierPrintIndex", c->outlierPrintIndex},
                                                         {"outlierMeeting", id(c->outlierMeetingID)}, {"spread", number(c->spread)}}}};
        else if (const auto *m = std::get_if<Diagnosis::MislabeledMeeting>(&finding.diagnosis.value))
            diagnosis = {{"mislabeledMeeting", QJsonObject{{"meeting", id(m->meetingID)}, {"suspect", id(m->suspectSpeakerID)},
                                                           {"soundsLike", id(m->soundsLikeID)}}}};
        else if (const auto *l = std::get_if<Diagnosis::LookAlike>(&finding.diagnosis.value))
            diagnosis = {{"lookAlike", QJsonObject{{"a", id(l->aID)}, {"b", id(l->bID)}, {"centroidDistance", number(l->centroidDistance)},
                                                   {"separatesInBacktest", l->separatesInBacktest}}}};
        QJsonObject action;
        if (const auto *r = std::get_if<RecommendedAction::ReassignMeeting>(&finding.action.value))
            action = {{"reassignMeeting", id(r->meetingID)}};
        else if (const auto *o = std::get_if<RecommendedAction::RemoveOutlierPrint>(&finding.action.value))
            action = {{"removeOutlierPrint", QJsonObject{{"speaker", id(o->speakerID)}, {"index", o->printIndex}}}};
        else if (const auto *b = std::get_if<RecommendedAction::RebuildFromUtterances>(&finding.action.value))
            action = {{"rebuildFromUtterances", id(b->speakerID)}};
        else
            action = {{"leaveAlone", true}};
        return {{"id", finding.id}, {"diagnosis", diagnosis}, {"severity", int(finding.severity)},
                {"affectedMeetings", meetings(finding.affectedMeetings)}, {"action", action}};
    }
    QJsonObject report(const RecognitionHealth::Report &report) const
    {
        using namespace RecognitionHealth;
        QJsonArray verdicts, findings, health, attributions, culprits;
        for (const MeetingVerdict &v : report.verdicts)
            verdicts.append(verdict(v));
        for (const Finding &f : report.findings)
            findings.append(finding(f));
        for (const SpeakerHealth &h : report.speakerHealth)
            health.append(QJsonObject{{"id", id(h.id)}, {"name", h.name}, {"correct", h.correct},
                                      {"falseClaims", h.falseClaims}, {"missed", h.missed}});
        for (const FalseAttribution &a : report.falseAttributions)
            attributions.append(QJsonObject{{"meeting", id(a.meetingID)}, {"true", id(a.trueSpeakerID)},
                                            {"claimedBy", id(a.claimedBySpeakerID)}, {"culpritPrintIndex", a.culpritPrintIndex},
                                            {"culpritPrintMeeting", id(a.culpritPrintMeetingID)}, {"distance", number(a.distance)}});
        for (const Culprit &c : report.culprits)
            culprits.append(QJsonObject{{"claimer", id(c.claimerID)}, {"claimerName", c.claimerName},
                                        {"culpritPrintIndex", c.culpritPrintIndex}, {"culpritPrintMeeting", id(c.culpritPrintMeetingID)},
                                        {"falseMeetingCount", c.falseMeetingCount}, {"bestDistance", number(c.bestDistance)},
                                        {"key", c.key()}});
        return {{"verdicts", verdicts}, {"findings", findings}, {"speakerHealth", health},
                {"coveredMeetings", report.coveredMeetings}, {"skippedMeetings", report.skippedMeetings},
                {"falseAttributions", attributions}, {"culprits", culprits}, {"thinQueries", report.thinQueries}};
    }
    QJsonObject impact(const RecognitionHealth::EditImpact &impact) const
    {
        QJsonArray harmed, ambiguous;
        for (const RecognitionHealth::SpeakerDelta &d : impact.neighborsHarmed)
            harmed.append(QJsonObject{{"id", id(d.speakerID)}, {"name", d.name}, {"delta", d.delta}});
        for (const RecognitionHealth::MeetingVerdict &v : impact.newlyAmbiguous)
            ambiguous.append(verdict(v));
        return {{"subjectRecallDelta", impact.subjectRecallDelta}, {"neighborsHarmed", harmed},
                {"newlyAmbiguous", ambiguous}, {"isHarmless", impact.isHarmless()}};
    }
    QJsonObject impacts(const QMap<QString, RecognitionHealth::EditImpact> &impacts) const
    {
        QJsonObject object;
        for (auto entry = impacts.cbegin(); entry != impacts.cend(); ++entry)
            object.insert(entry.key(), impact(entry.value()));
        return object;
    }

private:
    QHash<QUuid, QString> m_names;
};

} // namespace sayloom::testing
