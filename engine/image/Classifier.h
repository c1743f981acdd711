// The base of the engine's logistic classifiers: a weight vector and the
// logistic output of its dot product with a feature vector.
#pragma once

#include <vector>

class Classifier {
public:
    virtual ~Classifier() = default;

    // Writes a line to standard output; the classifiers build their feature
    // vectors with their own operations instead.
    virtual void addFeatures();

    // For each output j < nOut: out[j] = 1 / (1 + exp(-(sum over i < nIn of
    // x[i] * rows[j][i]))), the sum starting at 0 and adding the terms in
    // index order. False, with nothing written, when x, out or a row holds
    // fewer values than the counts ask for.
    static bool Predict(unsigned nOut, unsigned nIn, const std::vector<double>& x,
                        const std::vector<std::vector<double>>& rows, std::vector<double>& out);

protected:
    std::vector<double> weights;
};
