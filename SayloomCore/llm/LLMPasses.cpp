// The single-request passes of the language-model client: titles, summaries, scenarios, profiles,
// the day digest, and the assistant's meeting selection, answers and follow-up questions.

#include "llm/LLMCorrectionService.h"

#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "llm/LLMText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using LLMError = LLMCorrectionService::LLMError;
using Messages = LLMCorrectionService::Messages;

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

QString noteBlock(const std::optional<QString> &note, const QString &heading = {})
{
    const auto trimmed = trimmedNonEmpty(note);
    return trimmed ? u"\n\n"_s + heading + *trimmed : QString();
}

QString contextNoteBlock(const std::optional<QString> &note)
{
    return noteBlock(note, u"Контекст ограничен: "_s);
}

Messages systemAndUser(const QString &system, const QString &user)
{
    return {{{u"role"_s, u"system"_s}, {u"content"_s, system}}, {{u"role"_s, u"user"_s}, {u"content"_s, user}}};
}

QString promptOrSummary(const QString &prompt)
{
    const QString trimmed = prompt.trimmed();
    return trimmed.isEmpty() ? DefaultPrompts::summary() : trimmed;
}

QString meetingUserText(const QString &transcript, const std::optional<QString> &context)
{
    QString text;
    if (present(context))
        text = u"Контекст встречи:\n"_s + *context + u"\n\n"_s;
    return text + u"Транскрипт встречи:\n"_s + transcript;
}

QString projectUserText(const QString &name, const QString &meetings, const std::optional<QString> &description)
{
    QString text = u"Проект: "_s + name + u'\n';
    if (present(description))
        text += u"Описание проекта от пользователя: "_s + *description + u'\n';
    return text + u"\nВстречи проекта (свежие сверху):\n"_s + meetings;
}

// A list of texts under `key`; none when the reply is not an object holding exactly that.
std::optional<QStringList> textList(const QString &reply, const QString &key)
{
    const QJsonDocument document = QJsonDocument::fromJson(LLMText::outerObject(reply).toUtf8());
    const QJsonValue value = document.object().value(key);
    if (!document.isObject() || !value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        texts.append(entry.toString());
    }
    return texts;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// ---- meeting, person, project and day prompts ----

QString LLMCorrectionService::cleanTitle(const QString &reply)
{
    static const QRegularExpression lineBreaks(u"[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"_s);
    QString title;
    for (const QString &piece : reply.split(lineBreaks, Qt::SkipEmptyParts)) {
        title = trimSpacesAndTabs(piece);
        if (!title.isEmpty())
            break;
    }
    if (title.isEmpty())
        return {};

    static const QRegularExpression label(u"^(название|заголовок|тема)\\s*[:.—-]\\s*"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    title = trimSpacesAndTabs(title.remove(label));

    static const QList<std::pair<QChar, QChar>> quotes{
        {u'"', u'"'}, {u'\'', u'\''}, {QChar(0x00AB), QChar(0x00BB)}, {QChar(0x201C), QChar(0x201D)}};
    bool removed = true;
    while (removed) {
        removed = false;
        for (const auto &[opening, closing] : quotes) {
            if (title.size() > 1 && title.front() == opening && title.back() == closing) {
                title = trimSpacesAndTabs(title.mid(1, title.size() - 2));
                removed = true;
            }
        }
    }

    static const QString trailing = u".!;,…"_s;
    while (!title.isEmpty() && trailing.contains(title.back())) {
        title.chop(1);
        title = trimSpacesAndTabs(title);
    }

    if (title.size() > 90) {
        title = title.left(90);
        const qsizetype space = title.lastIndexOf(u' ');
        if (space >= 0)
            title = title.left(space);
        title = trimSpacesAndTabs(title);
    }
    return title;
}

QCoro::Task<QString> LLMCorrectionService::suggestTitle(QString transcript, std::optional<QString> context,
                                                        Config config, CancellationToken token) const
{
    QString system = config.titlePrompt.trimmed();
    if (system.isEmpty())
        system = DefaultPrompts::title();
    Messages messages = systemAndUser(system, meetingUserText(transcript, context));
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return cleanTitle(reply);
}

QCoro::Task<QString> LLMCorrectionService::summarize(QString transcript, std::optional<QString> context, Config config,
                                                     CancellationToken token) const
{
    QString prompt = config.summaryPrompt;
    co_return co_await runMeetingPrompt(std::move(prompt), std::move(transcript), std::move(context), std::move(config),
                                        token);
}

QCoro::Task<QString> LLMCorrectionService::runMeetingPrompt(QString prompt, QString transcript,
                                                            std::optional<QString> context, Config config,
                                                            CancellationToken token) const
{
    Messages messages = systemAndUser(promptOrSummary(prompt), meetingUserText(transcript, context));
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

QCoro::Task<QString> LLMCorrectionService::runPersonScenario(QString prompt, QString name, QString materials,
                                                             Config config, CancellationToken token) const
{
    Messages messages = systemAndUser(promptOrSummary(prompt),
                                      u"Человек: "_s + name + u"\n\nМатериалы для анализа:\n"_s + materials);
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

QCoro::Task<QString> LLMCorrectionService::runProjectScenario(QString prompt, QString name, QString meetings,
                                                              std::optional<QString> description, Config config,
                                                              CancellationToken token) const
{
    Messages messages = systemAndUser(promptOrSummary(prompt), projectUserText(name, meetings, description));
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

QCoro::Task<QString> LLMCorrectionService::personPortrait(QString name, QString lines, std::optional<QString> known,
                                                          Config config, CancellationToken token) const
{
    QString user = u"Человек: "_s + name + u'\n';
    if (present(known))
        user += u"Что уже известно о человеке: "_s + *known + u'\n';
    user += u"\nРеплики этого человека на встречах:\n"_s + lines;
    Messages messages = systemAndUser(DefaultPrompts::personPortrait(), user);
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

QCoro::Task<QString> LLMCorrectionService::projectSummary(QString name, QString meetings,
                                                          std::optional<QString> description, Config config,
                                                          CancellationToken token) const
{
    Messages messages = systemAndUser(DefaultPrompts::projectSummary(), projectUserText(name, meetings, description));
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

QCoro::Task<QString> LLMCorrectionService::dayDigest(QString meetings, std::optional<QString> ownerNote,
                                                     std::optional<QString> styleNote, Config config,
                                                     CancellationToken token) const
{
    const QString system = DefaultPrompts::dayDigest() + noteBlock(ownerNote) + noteBlock(styleNote);
    Messages messages = systemAndUser(system, u"Встречи дня (по времени):\n"_s + meetings);
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

// ---- assistant answers ----

QList<QUuid> LLMCorrectionService::parseSelection(const QString &reply)
{
    const std::optional<QStringList> ids = textList(reply, u"ids"_s);
    if (!ids)
        throw LLMError::badResponse();
    QList<QUuid> chosen;
    for (const QString &id : *ids) {
        if (id.size() != 36)
            continue;
        if (auto uuid = uuidFromText(id))
            chosen.append(*uuid);
    }
    return chosen;
}

QStringList LLMCorrectionService::parseFollowUps(const QString &reply)
{
    const std::optional<QStringList> questions = textList(reply, u"questions"_s);
    if (!questions)
        return {};
    QStringList kept;
    QSet<QString> seen;
    for (const QString &question : *questions) {
        const QString trimmed = question.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed.toLower()))
            continue;
        seen.insert(trimmed.toLower());
        kept.append(trimmed);
        if (kept.size() == 3)
            break;
    }
    return kept;
}

QCoro::Task<QList<QUuid>> LLMCorrectionService::selectMeetings(QString question, QString meetingIndex, QString now,
                                                               std::optional<QString> contextNote,
                                                               std::optional<QString> ownerNote, Config config,
                                                               CancellationToken token) const
{
    const QString system = DefaultPrompts::meetingSelection() + contextNoteBlock(contextNote) + noteBlock(ownerNote)
                           + u"\n\nСейчас: "_s + now + u'.';
    const QString user = u"Вопрос пользователя:\n"_s + question + u"\n\nВстречи (JSON-массив):\n"_s + meetingIndex;
    Messages messages = systemAndUser(system, user);
    const std::pair<QString, bool> reply = co_await chatJSON(std::move(messages), std::move(config), token);
    co_return parseSelection(reply.first);
}

QCoro::Task<QStringList> LLMCorrectionService::followUps(QString question, QString answer,
                                                         std::optional<QString> contextNote, Config config,
                                                         CancellationToken token) const
{
    const QString system = DefaultPrompts::followUps() + contextNoteBlock(contextNote);
    const QString user = u"Вопрос пользователя:\n"_s + question + u"\n\nОтвет ассистента:\n"_s + answer;
    Messages messages = systemAndUser(system, user);
    const std::pair<QString, bool> reply = co_await chatJSON(std::move(messages), std::move(config), token);
    co_return parseFollowUps(reply.first);
}

LLMCorrectionService::Messages LLMCorrectionService::answerMessages(const QString &question, const QString &context,
                                                                    const QList<HistoryTurn> &history,
                                                                    const QString &now, const AnswerNotes &notes)
{
    const QString system =
        DefaultPrompts::answer() + contextNoteBlock(notes.context) + noteBlock(notes.owner) + noteBlock(notes.style)
        + noteBlock(notes.help, u"Справка о приложении (достоверные сведения о работе самого приложения — отвечай по ней "
                                u"на вопросы о том, как им пользоваться; не выдумывай пунктов меню и шагов):\n\n"_s)
        + u"\n\nСейчас: "_s + now + u'.';
    Messages messages{{{u"role"_s, u"system"_s}, {u"content"_s, system}}};
    for (const auto &[role, content] : history)
        messages.append({{u"role"_s, role}, {u"content"_s, content}});
    const QString user = context.isEmpty()
                             ? QString(u"Вопрос: "_s + question + u"\n\n(Подходящих встреч в архиве не нашлось.)"_s)
                             : QString(u"Контекст — транскрипты релевантных встреч:\n"_s + context + u"\n\nВопрос: "_s + question);
    messages.append({{u"role"_s, u"user"_s}, {u"content"_s, user}});
    return messages;
}

QCoro::Task<QString> LLMCorrectionService::answer(QString question, QString context, QList<HistoryTurn> history,
                                                  QString now, AnswerNotes notes, Config config,
                                                  CancellationToken token) const
{
    Messages messages = answerMessages(question, context, history, now, notes);
    const QString reply = co_await chat(std::move(messages), std::move(config), false, token);
    co_return reply.trimmed();
}

QCoro::Task<QString> LLMCorrectionService::streamAnswer(QString question, QString context, QList<HistoryTurn> history,
                                                        QString now, AnswerNotes notes, Config config,
                                                        PartialText onPartial, CancellationToken token) const
{
    Messages messages = answerMessages(question, context, history, now, notes);
    const QString reply = co_await stream(std::move(messages), std::move(config), std::move(onPartial), token);
    co_return reply.trimmed();
}

} // namespace sayloom
