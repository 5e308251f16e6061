#include "recognition/MatchRejection.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

QString decimal3(float value)
{
    return QString::asprintf("%.3f", double(value));
}

} // namespace

QString MatchRejection::explanation(const QStringList &names) const
{
    auto name = [&names](int index) -> QString {
        return index >= 0 && index < names.size() ? names[index] : u'#' + QString::number(index);
    };
    return std::visit(
        Overloaded{
            [](const NoCandidates &c) -> QString {
                if (c.pool == 0)
                    return u"знакомых голосов с отпечатками нет"_s;
                return u"ни один из "_s + QString::number(c.pool)
                       + u" знакомых голосов не сравним (размерность отпечатка или вырожденный вектор)"_s;
            },
            [&](const TooFar &c) -> QString {
                return u"далеко от всех: ближайший "_s + name(c.winner) + u'=' + decimal3(c.distance) + u" > порога "_s
                       + decimal3(c.threshold);
            },
            [&](const Ambiguous &c) -> QString {
                return u"неоднозначно: "_s + name(c.winner) + u'=' + decimal3(c.distance) + u" против "_s
                       + name(c.runnerUp) + u'=' + decimal3(c.runnerUpDistance) + u", отрыв "_s
                       + decimal3(c.runnerUpDistance - c.distance) + u" < "_s + decimal3(c.margin);
            },
            [&](const StrangerVeto &c) -> QString {
                return u"вето чужака: "_s + name(c.winner) + u'=' + decimal3(c.distance)
                       + u" в пределах порога, но центрированное "_s + decimal3(c.centered) + u" > "_s
                       + decimal3(c.vetoDistance);
            },
            [&](const JudgeDeclined &c) -> QString {
                return u"судья не уверен: ближайший "_s + name(c.winner) + u'=' + decimal3(c.distance) + u", "_s
                       + QString::asprintf("балл %.2f ≤ %.2f", c.score, c.tau);
            },
            [&](const JudgeTooFar &c) -> QString {
                return u"судья: далеко — ближайший "_s + name(c.winner) + u'=' + decimal3(c.distance)
                       + u" > потолка "_s + decimal3(c.ceiling);
            },
        },
        value);
}

} // namespace sayloom
