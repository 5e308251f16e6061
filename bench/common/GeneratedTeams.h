// What the contact-graph programs share: the teams a generated archive's people work in.
#pragma once

#include <QList>

#include <algorithm>
#include <random>

namespace sayloom::bench {

// People 0…count−1 cut, in order, into teams of 8 to 20 (the last one takes what is left).
inline QList<QList<int>> generatedTeams(std::mt19937 &random, int peopleCount)
{
    QList<QList<int>> teams;
    for (int person = 0; person < peopleCount;) {
        const int size = std::min(std::uniform_int_distribution<int>(8, 20)(random), peopleCount - person);
        QList<int> team;
        for (int k = 0; k < size; ++k)
            team.append(person++);
        teams.append(team);
    }
    return teams;
}

} // namespace sayloom::bench
