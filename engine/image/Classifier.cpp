/*
 * Holds the classifier base's placeholder feature step, which only prints a line, and its static
 * logistic prediction over rows of weights.
 */
#include "Classifier.h"

#include <cmath>
#include <cstdio>

void Classifier::addFeatures()
{
    std::fputs("The function addFeatures is used to create a vector of features.\n", stdout);
}

bool Classifier::Predict(unsigned nOut, unsigned nIn, const std::vector<double>& x,
                         const std::vector<std::vector<double>>& rows, std::vector<double>& out)
{
    // All sizes are checked before any output, so false leaves out untouched.
    if (x.size() < nIn || rows.size() < nOut || out.size() < nOut)
        return false;
    for (unsigned j = 0; j < nOut; ++j)
        if (rows[j].size() < nIn)
            return false;
    for (unsigned j = 0; j < nOut; ++j) {
        double sum = 0;
        for (unsigned i = 0; i < nIn; ++i)
            sum += x[i] * rows[j][i];
        // A sum of 0 gives 0.5.
        out[j] = 1.0 / (1.0 + std::exp(-sum));
    }
    return true;
}
