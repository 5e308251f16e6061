#pragma once

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "editing/SpeakerEditor.h"
#include "retroattach/PersonVoiceSignal.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "upkeep/GhostSweep.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace sayloom::testing {

// Every person-voice signal posted while it lives, as a real listener sees it.
class SignalListener {
public:
    SignalListener()
    {
        m_connection = QObject::connect(&PersonVoiceSignal::shared(), &PersonVoiceSignal::posted,
                                        [this](const PersonVoiceSignal::Payload &payload) { payloads.append(payload); });
    }
    ~SignalListener() { QObject::disconnect(m_connection); }
    SignalListener(const SignalListener &) = delete;
    SignalListener &operator=(const SignalListener &) = delete;

    QList<PersonVoiceSignal::Payload> payloads;

private:
    QMetaObject::Connection m_connection;
};

// The snapshot actions replaced by recorders of their flags, put back afterwards.
class SnapshotRecorder {
public:
    SnapshotRecorder()
        : m_edit(SpeakerEditor::snapshotBeforeEdit), m_removal(GhostSweep::beforeRemoval)
    {
        SpeakerEditor::snapshotBeforeEdit = [this](bool plain) { editFlags.append(plain); };
        GhostSweep::beforeRemoval = [this](bool forced) { removalFlags.append(forced); };
    }
    ~SnapshotRecorder()
    {
        SpeakerEditor::snapshotBeforeEdit = m_edit;
        GhostSweep::beforeRemoval = m_removal;
    }
    SnapshotRecorder(const SnapshotRecorder &) = delete;
    SnapshotRecorder &operator=(const SnapshotRecorder &) = delete;

    QList<bool> editFlags;
    QList<bool> removalFlags;

private:
    std::function<void(bool)> m_edit;
    std::function<void(bool)> m_removal;
};

// A real archive file with the edit's surroundings: fresh settings, recorded snapshots, a clean
// store-health record and a listener of the person-voice signal.
class EditFixture : public ::testing::Test {
protected:
    EditFixture() { StoreHealth::shared().reset(); }
    ~EditFixture() override { StoreHealth::shared().reset(); }

    ModelContext &context() { return archive.context(); }
    void setAutoRemove(bool on) { settings.store().setBool(AppSettings::autoRemoveEmptySpeakersKey, on); }

    // An unnamed voice in the store.
    Speaker voiceNamed(const QString &name = QStringLiteral("Собеседник"))
    {
        Speaker voice(QUuid::createUuid(), name);
        context().insert(voice);
        return voice;
    }

    // Saves, closes and opens the file again; every record must then be fetched anew.
    void reopen()
    {
        context().save();
        archive.reopen();
    }
    template <class T>
    T stored(const QUuid &id)
    {
        std::optional<T> record = fetchById<T>(context(), id);
        if (!record)
            throw std::runtime_error("the record is not in the store");
        return *record;
    }
    template <class T>
    bool isStored(const QUuid &id)
    {
        return fetchById<T>(context(), id).has_value();
    }

    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    SnapshotRecorder snapshots;
    SignalListener signals_;
};

// The meeting's live lines by start as "text@speaker name".
inline QStringList ownersOf(const Meeting &meeting)
{
    QList<Utterance> sorted = SpeakerStore::liveUtterances(meeting);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    QStringList lines;
    for (const Utterance &line : sorted)
        lines.append(line.displayText() + u'@' + (line.speaker() ? line.speaker()->name() : QStringLiteral("—")));
    return lines;
}

inline QSet<QUuid> idSet(std::initializer_list<QUuid> ids)
{
    return QSet<QUuid>(ids);
}

// The line of the meeting with that text.
inline Utterance lineWithText(const Meeting &meeting, const QString &text)
{
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        if (line.displayText() == text)
            return line;
    }
    throw std::runtime_error("no such line");
}

} // namespace sayloom::testing
