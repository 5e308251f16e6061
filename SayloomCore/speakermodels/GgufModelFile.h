#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>

struct ggml_context;
struct ggml_tensor;
struct gguf_context;
struct ggml_backend_buffer;

namespace sayloom {

// One model file of ours (GGUF): its hyper-parameters and its tensors (F32, some matrices Q8_0), loaded into host memory
// that ggml's CPU and BLAS backends read. Every lookup checks what it finds and throws a
// `SpeakerModelError` naming the file, so a damaged or mismatched file never reaches the maths.
class GgufModelFile {
public:
    // `architecture` is the value of "general.architecture" the file must carry; `modelName` is
    // the Russian name of the network used in the error message when it does not.
    GgufModelFile(const QString &path, const char *architecture, const QString &modelName);
    ~GgufModelFile();
    GgufModelFile(const GgufModelFile &) = delete;
    GgufModelFile &operator=(const GgufModelFile &) = delete;

    const QString &path() const noexcept { return m_path; }

    std::uint32_t unsignedValue(const char *key, std::uint32_t minimum, std::uint32_t maximum) const;
    float floatValue(const char *key, float minimum, float maximum) const;
    QString stringValue(const char *key) const;

    // The F32 tensor `name` with exactly the dimensions `ne` (ggml's order, fastest first; missing
    // trailing dimensions are 1).
    ggml_tensor *tensor(const char *name, std::initializer_list<std::int64_t> ne) const;
    // Like `tensor`, but the matrix may also be stored in ggml's Q8_0 blocks.
    ggml_tensor *matrix(const char *name, std::initializer_list<std::int64_t> ne) const;

    // Dimension `dim` of the tensor `name` (ggml's order), for shapes the file itself decides.
    std::int64_t dimension(const char *name, int dim) const;

private:
    ggml_tensor *shaped(const char *name, std::initializer_list<std::int64_t> ne) const;
    void readTensorData();
    void release();

    QString m_path;
    gguf_context *m_gguf = nullptr;
    ggml_context *m_tensors = nullptr;
    ggml_backend_buffer *m_buffer = nullptr;
};

} // namespace sayloom
