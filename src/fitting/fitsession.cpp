#include "fitting/fitsession.h"

#include "store/lists.h"

#include <algorithm>
#include <vector>

namespace kestrel {

void FitSession::readSettings(const FitSettings& settings) {
    parser_.setExpression(settings.expression);
    settings_ = settings;
    for (int k = 0; k < kFitParameterCount; ++k) vector_[k] = settings.parameters[k].value;
    dimension_ = settings.dimension;
    const spectlist* l = listOfDimension(dimension_);
    slot_ = l ? l->indexOf(settings.spectrumName) : -1;
}

spectlist& FitSession::list() const {
    spectlist* l = listOfDimension(dimension_);
    if (!l)
        throw FitError("the spectra dimension must be 1, 2 or 3, not " +
                       std::to_string(dimension_));
    return *l;
}

const spectre& FitSession::fitted() const {
    const spectre* s = list().at(slot_);
    if (!s)
        throw FitError("there is no spectrum \"" + settings_.spectrumName + "\" in liste" +
                       std::to_string(dimension_) + "D");
    return *s;
}

double FitSession::cost() {
    FitModel model(parser_, fitted(), dimension_);
    return model.cost(vector_);
}

FitResult FitSession::fit(FitMethod method) {
    FitModel model(parser_, fitted(), dimension_);
    FitParameters start = settings_.parameters;
    for (int k = 0; k < kFitParameterCount; ++k) start[k].value = vector_[k];
    FitResult r = minimise(model, start, method, settings_.options);
    vector_ = r.parameters;
    return r;
}

FitSpectraReport FitSession::buildSpectra() {
    FitSpectraReport report;
    if (dimension_ != 1 && dimension_ != 2) return report;
    if (settings_.modelName.empty()) throw FitError("the model spectrum has no name");
    if (settings_.differenceName.empty()) throw FitError("the difference spectrum has no name");
    const spectre& data = fitted();
    FitModel model(parser_, data, dimension_);
    const std::size_t count = model.pointCount();
    const int nx = data.nx;
    const int ny = dimension_ == 2 ? data.ny : 1;
    std::vector<double> x(count), y(count), difference(count), values(count);
    model.modelValues(values);
    for (std::size_t n = 0; n < count; ++n) {
        x[n] = model.at(data.x, n);
        y[n] = model.at(data.y, n);
        difference[n] = model.at(data.z, n) - values[n];
    }
    const std::string typX = data.typX, typY = data.typY;
    // From here on data may be destroyed: a new spectrum can take the fitted one's name.
    spectlist& l = list();
    auto write = [&](const std::string& name, const std::vector<double>& z) {
        const int slot = l.create(name, count > 0 ? nx : 0, count > 0 ? ny : 0, 1);
        spectre* s = l.at(slot);
        if (!s) return -1;
        s->typX = typX;
        if (dimension_ == 2) s->typY = typY;
        std::copy(x.begin(), x.end(), s->x.begin());
        if (dimension_ == 2) std::copy(y.begin(), y.end(), s->y.begin());
        std::copy(z.begin(), z.end(), s->z.begin());
        return slot;
    };
    report.built = true;
    report.modelSlot = write(settings_.modelName, values);
    report.differenceSlot = write(settings_.differenceName, difference);
    return report;
}

} // namespace kestrel
