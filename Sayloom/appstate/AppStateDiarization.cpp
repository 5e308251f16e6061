#include "appstate/AppState.h"

#include "diarization/DiarizationService.h"
#include "diarization/OfflineDiarizationService.h"
#include "settings/AppSettings.h"

namespace sayloom {

namespace {

struct DiarizationServices {
    DiarizationService pyannote;
    OfflineDiarizationService offline;
};

} // namespace

DiarizationRouter &AppState::diarizationRouter()
{
    if (!m_diarizationRouter) {
        auto services = std::make_shared<DiarizationServices>();
        m_diarizationRouter = std::make_unique<DiarizationRouter>(services->pyannote, services->offline,
                                                                  AppSettings::nemotronModelFolder());
        m_diarizationServices = services;
    }
    return *m_diarizationRouter;
}

QCoro::Task<QList<std::optional<QList<float>>>> AppState::embedRanges(QString file,
                                                                     QList<std::pair<double, double>> ranges)
{
    if (!m_diarizationServices)
        m_diarizationServices = std::make_shared<DiarizationServices>();
    std::shared_ptr<DiarizationServices> services = std::static_pointer_cast<DiarizationServices>(m_diarizationServices);
    co_return co_await services->pyannote.extractEmbeddings(file, ranges);
}

void AppState::setDiarizationRouter(std::unique_ptr<DiarizationRouter> router)
{
    m_diarizationRouter = std::move(router);
}

} // namespace sayloom
