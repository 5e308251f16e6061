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

DiarizationService &AppState::diarizer()
{
    if (m_diarizer)
        return *m_diarizer;
    diarizationRouter();
    if (!m_diarizationServices) {
        // A router put in place runs over engines of its own; the embeddings come from a service
        // of the same kind the launch would make.
        m_diarizer = std::make_shared<DiarizationService>();
        return *m_diarizer;
    }
    return std::static_pointer_cast<DiarizationServices>(m_diarizationServices)->pyannote;
}

void AppState::setDiarizationRouter(std::unique_ptr<DiarizationRouter> router)
{
    m_diarizationRouter = std::move(router);
}

} // namespace sayloom
