#include "llm/NameCuePrompt.h"

#include "calendar/CalendarPeople.h"
#include "editing/RussianTexts.h"
#include "foundation/UnicodeText.h"
#include "roster/CallRosterHints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom::NameCuePrompt {

namespace {

const QString answerTemplate =
    u"{\"assignments\":[{\"label\":\"Собеседник 1\",\"name\":\"Фамилия Имя или null\",\"confidence\":0.0,\"evidence\":\"короткая цитата-улика\"}]}"_s;

std::optional<QString> trimmedText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

double confidenceOf(const QJsonValue &value)
{
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        const QString text = value.toString().replace(u',', u'.');
        // The standard text form only: nothing before or after the number.
        if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
            return 0;
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok)
            return 0;
    } else {
        return 0;
    }
    if (std::isnan(number) || number <= 0)
        return 0;
    return number > 1 ? 1 : number;
}

QStringList wordsWithoutPatronymics(const QString &name)
{
    return CalendarPeople::nameWordsWithoutPatronymics(name);
}

} // namespace

const QString &system()
{
    static const QString text = u"Ты определяешь настоящие имена участников записанного рабочего созвона на русском языке. Часть участников подписана условно («Собеседник N»). Твоя задача — по СОДЕРЖАНИЮ разговора понять, кто из них кто. Надёжные улики: кто-то обращается к человеку по имени, и следующей репликой отвечает именно этот «Собеседник»; человек представляется сам; к «Собеседнику» обращаются по имени несколько раз. НЕнадёжно: имя просто упомянуто (о людях часто говорят в их отсутствие), имя совпадает с чужим. Если улик недостаточно — ставь null, не угадывай: ошибочное имя хуже отсутствия имени. Отвечай ТОЛЬКО валидным JSON без пояснений."_s;
    return text;
}

Transcript transcript(const QList<Row> &rows)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const Row &row : rows)
        lines.append(u'[' + timestampText(row.start) + u"] "_s + row.label + u": "_s + row.text);
    QString joined = lines.join(u'\n');
    if (graphemeCount(joined) <= transcriptLimit)
        return {joined, false};
    return {leadingGraphemes(joined, transcriptLimit) + u"\n[… транскрипт обрезан …]"_s, true};
}

QString userText(const QString &transcript, const QStringList &labels, const QStringList &candidates)
{
    QString text = u"Транскрипт созвона. «Я» — владелец записи, его имя определять не нужно. Реплики с "_s
                   + u"подписью «"_s + unclusteredLabel
                   + u"» не удалось отнести ни к кому — не используй их как улику о говорящем.\n"_s;
    text += u"Нужно определить настоящие имена для: "_s + labels.join(u", "_s) + u'.';
    if (!candidates.isEmpty())
        text += u"\nСписок кандидатов (приглашённые по календарю и знакомые люди; часть из них могла НЕ прийти, а "_s
                u"присутствующие могут отсутствовать в списке): "_s
                + candidates.join(u"; "_s)
                + u". Если называешь кандидата — пиши его имя ровно как в списке; если уверен в "_s
                + u"человеке не из списка — напиши имя, как его произносят.\n"_s;
    text += u'\n';
    text += u"Формат ответа:\n"_s;
    text += answerTemplate + u"\n\n"_s;
    text += u"ТРАНСКРИПТ:\n"_s + transcript;
    return text;
}

std::optional<Assignment> assignment(const QJsonValue &element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    const std::optional<QString> label = trimmedText(object.value(u"label"_s));
    if (!label)
        return std::nullopt;
    Assignment result;
    result.label = *label;
    if (const std::optional<QString> name = trimmedText(object.value(u"name"_s))) {
        const QString lower = name->toLower();
        if (lower != u"null"_s && lower != u"none"_s && lower != u"nil"_s)
            result.name = name;
    }
    result.confidence = confidenceOf(object.value(u"confidence"_s));
    result.evidence = trimmedText(object.value(u"evidence"_s));
    return result;
}

std::optional<QList<Assignment>> parse(const QString &reply)
{
    QString text = reply;
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    if (open >= 0 && close >= 0 && close >= open)
        text = reply.mid(open, close - open + 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object().value(u"assignments"_s);
    if (!list.isArray())
        return std::nullopt;
    QList<Assignment> assignments;
    for (const QJsonValue &element : list.toArray()) {
        if (std::optional<Assignment> one = assignment(element))
            assignments.append(std::move(*one));
    }
    return assignments;
}

bool sameName(const QString &a, const QString &b)
{
    if (CallRosterHints::namesMatch(a, b))
        return true;
    const QStringList first = wordsWithoutPatronymics(a);
    const QStringList second = wordsWithoutPatronymics(b);
    if (first.isEmpty() || second.isEmpty())
        return false;
    if (QSet<QString>(first.cbegin(), first.cend()) == QSet<QString>(second.cbegin(), second.cend()))
        return true;
    if (std::min(first.size(), second.size()) != 1)
        return false;
    const QString single = first.size() == 1 ? first.first() : second.first();
    const QStringList &other = first.size() == 1 ? second : first;
    for (const QString &word : other) {
        if (word == single || CallRosterHints::isNicknamePair(single, word))
            return true;
    }
    return false;
}

bool sharesName(const QString &proposed, const QStringList &recognized)
{
    QSet<QString> words;
    for (const QString &word : wordsWithoutPatronymics(proposed)) {
        if (graphemeCount(word) > 1)
            words.insert(word);
    }
    if (words.isEmpty())
        return false;
    for (const QString &name : recognized) {
        for (const QString &word : wordsWithoutPatronymics(name)) {
            if (words.contains(word))
                return true;
        }
    }
    return false;
}

} // namespace sayloom::NameCuePrompt
