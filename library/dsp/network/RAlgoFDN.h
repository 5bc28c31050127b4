#pragma once

// Feedback delay networks of N lines: "fdn" and "xfdn". N comes from the argument (an integer,
// at most 256, below 2 giving 1) or else the settings' unit count (limited to 1 .. 256 as well).
// Line k takes child k of (b_k x + sum_i M[k][i] g_i y_i), y_i being the line outputs; the output is
// sum o_i y_i. Lengths, decay gains, b and o follow the four-line networks (unit-norm input gains,
// output gains w sqrt(1 - g^2) or, for "xfdn", w (1 - g), scaled to a sum of squares of N). The
// orthogonal matrix M is drawn at channel 0's Prepare from the network generator: a permuted
// rotation matrix or a Householder reflection, or a product of two or three of them; every
// channel uses it. Children beyond the N-th never process signal.
//
// A channel that was not prepared since the last Reset, or a joint call before the last channel
// was prepared, writes silence.

#include <vector>

#include "dsp/network/RAlgoContainers.h"
#include "dsp/network/RAlgoDelayLine.h"

class RAlgoFDN : public RAlgoSerial {
public:
    static constexpr int32_t kMostLines = 256;

    RAlgoFDN() : RAlgoFDN(false) {}
    explicit RAlgoFDN(bool linearLaw) : linearLaw(linearLaw) {}
    ~RAlgoFDN() override;

    void SetArguments(RString text) override;
    void Setup(const RAlgoSettings& settings, int32_t requestCounts[3]) override;
    void Reset() override;
    int32_t GetDelay(int32_t channel) override;
    void Prepare(int32_t channel, RAlgoContext& context) override;
    // The lines a preparation of a channel prepared before would grow, and the draws of
    // channel 0's matrix.
    bool PlanRoom(int32_t channel, RAlgoContext& context, RAlgoRoomPlan& plan) override;
    void ProcessChannel(int32_t channel, const float* in, float* out, int32_t count) override;
    void Process(const float* const* in, float* const* out, int32_t count, int32_t channelCount) override;
    void AddCost(const RAlgoSettings& settings, RAlgoCost& cost) const override;

    // Fills the n x n row-major matrix with a random orthogonal matrix drawn from the context's
    // generator: a permuted rotation matrix or a Householder reflection.
    static void GenerateMatrix(float* matrix, int32_t n, RAlgoContext& context);
    // Takes the draws GenerateMatrix takes, computing nothing.
    static void SkipMatrix(int32_t n, RAlgoContext& context);

    int32_t GetLineCount() const { return lineCount; }
    const std::vector<float>& GetMatrix() const { return matrix; }
    int32_t GetJointChunkLimit() const { return jointLimit; }
    float GetInputGain(int32_t channel, int32_t k) const { return nets[channel]->b[k]; }
    float GetOutputGain(int32_t channel, int32_t k) const { return nets[channel]->o[k]; }
    float GetDecayGain(int32_t channel, int32_t k) const { return nets[channel]->g[k]; }
    const RAlgoDelayLine& GetLine(int32_t channel, int32_t k) const { return *nets[channel]->lines.Data()[k]; }

private:
    struct Net {
        RPointerArray<RAlgoDelayLine> lines;
        std::vector<float> b, o, g;
        std::vector<float> outputs;  // the line outputs of a chunk, line i at i * piece
        int32_t limit = 0;
        ~Net() { lines.Clear(); }
    };

    bool IsReady(int32_t channel) const;
    // Steps 1 to 4 of a chunk: read the lines, copy the input, write the output, apply the decay.
    void ReadChunk(int32_t channel, const float* in, float* out, float* input, int32_t n, int32_t piece);
    // X = b_k T + sum_i M[k][i] S_i.
    void MixLine(int32_t channel, int32_t k, const float* input, float* x, int32_t n, int32_t piece) const;

    const bool linearLaw;
    bool countGiven = false;
    int32_t lineCount = 4;
    int32_t jointLimit = 0;
    std::vector<std::unique_ptr<Net>> nets;
    std::vector<float> matrix;
    std::vector<float> factors[3];  // the factors of a product matrix
};

class RAlgoXFDN : public RAlgoFDN {
public:
    RAlgoXFDN() : RAlgoFDN(true) {}
};
