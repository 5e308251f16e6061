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

void AppState::setDiarizationRouter(std::unique_ptr<DiarizationRouter> router)
{
    m_diarizationRouter = std::move(router);
}

} // namespace sayloom
