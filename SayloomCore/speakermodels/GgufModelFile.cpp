#include "speakermodels/GgufModelFile.h"

#include "speakermodels/SpeakerModelError.h"

#include <QFile>
#include <QFileInfo>

#include <ggml-alloc.h>
#include <ggml-backend.h>
#include <ggml.h>
#include <gguf.h>

#include <cmath>

namespace sayloom {

using Kind = SpeakerModelError::Kind;

GgufModelFile::GgufModelFile(const QString &path, const char *architecture, const QString &modelName)
    : m_path(path)
{
    if (!QFileInfo(path).isFile())
        throw SpeakerModelError(Kind::fileMissing, path);
    gguf_init_params params{/*no_alloc=*/true, &m_tensors};
    m_gguf = gguf_init_from_file(QFile::encodeName(path).constData(), params);
    if (!m_gguf)
        throw SpeakerModelError(Kind::fileDamaged, path);
    try {
        const std::int64_t key = gguf_find_key(m_gguf, "general.architecture");
        if (key < 0 || gguf_get_kv_type(m_gguf, key) != GGUF_TYPE_STRING
            || QString::fromUtf8(gguf_get_val_str(m_gguf, key)) != QLatin1String(architecture))
            throw SpeakerModelError(Kind::wrongModelKind, path, modelName);
        readTensorData();
    } catch (...) {
        release();
        throw;
    }
}

GgufModelFile::~GgufModelFile()
{
    release();
}

void GgufModelFile::release()
{
    if (m_buffer)
        ggml_backend_buffer_free(m_buffer);
    if (m_tensors)
        ggml_free(m_tensors);
    if (m_gguf)
        gguf_free(m_gguf);
    m_buffer = nullptr;
    m_tensors = nullptr;
    m_gguf = nullptr;
}

void GgufModelFile::readTensorData()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpeakerModelError(Kind::fileDamaged, m_path);
    const std::int64_t count = gguf_get_n_tensors(m_gguf);
    if (count == 0)
        return;
    for (std::int64_t i = 0; i < count; ++i) {
        ggml_tensor *t = ggml_get_tensor(m_tensors, gguf_get_tensor_name(m_gguf, i));
        if (!t || (t->type != GGML_TYPE_F32 && t->type != GGML_TYPE_Q8_0))
            throw SpeakerModelError(Kind::wrongTensorShape, m_path, QString::fromUtf8(gguf_get_tensor_name(m_gguf, i)));
        const quint64 end = gguf_get_data_offset(m_gguf) + gguf_get_tensor_offset(m_gguf, i) + ggml_nbytes(t);
        if (end > static_cast<quint64>(file.size()))
            throw SpeakerModelError(Kind::fileDamaged, m_path);
    }
    m_buffer = ggml_backend_alloc_ctx_tensors_from_buft(m_tensors, ggml_backend_cpu_buffer_type());
    if (!m_buffer)
        throw SpeakerModelError(Kind::computeFailed, m_path);
    for (std::int64_t i = 0; i < count; ++i) {
        ggml_tensor *t = ggml_get_tensor(m_tensors, gguf_get_tensor_name(m_gguf, i));
        const qint64 size = static_cast<qint64>(ggml_nbytes(t));
        if (!file.seek(static_cast<qint64>(gguf_get_data_offset(m_gguf) + gguf_get_tensor_offset(m_gguf, i)))
            || file.read(static_cast<char *>(t->data), size) != size)
            throw SpeakerModelError(Kind::fileDamaged, m_path);
        if (t->type != GGML_TYPE_F32)
            continue;
        const float *values = static_cast<const float *>(t->data);
        for (std::int64_t k = 0; k < ggml_nelements(t); ++k) {
            if (!std::isfinite(values[k]))
                throw SpeakerModelError(Kind::fileDamaged, m_path);
        }
    }
}

std::uint32_t GgufModelFile::unsignedValue(const char *key, std::uint32_t minimum, std::uint32_t maximum) const
{
    const std::int64_t id = gguf_find_key(m_gguf, key);
    if (id < 0 || gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_UINT32)
        throw SpeakerModelError(Kind::badParameter, m_path, QString::fromUtf8(key));
    const std::uint32_t value = gguf_get_val_u32(m_gguf, id);
    if (value < minimum || value > maximum)
        throw SpeakerModelError(Kind::badParameter, m_path, QString::fromUtf8(key));
    return value;
}

float GgufModelFile::floatValue(const char *key, float minimum, float maximum) const
{
    const std::int64_t id = gguf_find_key(m_gguf, key);
    if (id < 0 || gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_FLOAT32)
        throw SpeakerModelError(Kind::badParameter, m_path, QString::fromUtf8(key));
    const float value = gguf_get_val_f32(m_gguf, id);
    if (!(value >= minimum && value <= maximum))
        throw SpeakerModelError(Kind::badParameter, m_path, QString::fromUtf8(key));
    return value;
}

QString GgufModelFile::stringValue(const char *key) const
{
    const std::int64_t id = gguf_find_key(m_gguf, key);
    if (id < 0 || gguf_get_kv_type(m_gguf, id) != GGUF_TYPE_STRING)
        throw SpeakerModelError(Kind::badParameter, m_path, QString::fromUtf8(key));
    return QString::fromUtf8(gguf_get_val_str(m_gguf, id));
}

std::int64_t GgufModelFile::dimension(const char *name, int dim) const
{
    ggml_tensor *t = ggml_get_tensor(m_tensors, name);
    if (!t)
        throw SpeakerModelError(Kind::missingTensor, m_path, QString::fromUtf8(name));
    return t->ne[dim];
}

ggml_tensor *GgufModelFile::tensor(const char *name, std::initializer_list<std::int64_t> ne) const
{
    ggml_tensor *t = shaped(name, ne);
    if (t->type != GGML_TYPE_F32)
        throw SpeakerModelError(Kind::wrongTensorShape, m_path, QString::fromUtf8(name));
    return t;
}

ggml_tensor *GgufModelFile::matrix(const char *name, std::initializer_list<std::int64_t> ne) const
{
    return shaped(name, ne);
}

ggml_tensor *GgufModelFile::shaped(const char *name, std::initializer_list<std::int64_t> ne) const
{
    ggml_tensor *t = ggml_get_tensor(m_tensors, name);
    if (!t)
        throw SpeakerModelError(Kind::missingTensor, m_path, QString::fromUtf8(name));
    int dim = 0;
    for (std::int64_t expected : ne) {
        if (t->ne[dim++] != expected)
            throw SpeakerModelError(Kind::wrongTensorShape, m_path, QString::fromUtf8(name));
    }
    for (; dim < GGML_MAX_DIMS; ++dim) {
        if (t->ne[dim] != 1)
            throw SpeakerModelError(Kind::wrongTensorShape, m_path, QString::fromUtf8(name));
    }
    return t;
}

} // namespace sayloom
