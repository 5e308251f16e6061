#include "shell/QuitRequest.h"

#include <QCoreApplication>

namespace sayloom::QuitRequest {

namespace {
std::function<void()> &handler()
{
    static std::function<void()> instance;
    return instance;
}
} // namespace

void request()
{
    if (handler())
        handler()();
    else
        QCoreApplication::quit();
}

void setHandler(std::function<void()> newHandler)
{
    handler() = std::move(newHandler);
}

} // namespace sayloom::QuitRequest
