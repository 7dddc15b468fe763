// Spectrum management, arithmetic, reductions and file commands of sequences.

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/settings.h"
#include "common/text.h"
#include "files/binaryio.h"
#include "files/formats.h"
#include "files/kora.h"
#include "files/nexus.h"
#include "files/oldversion.h"
#include "files/plaintext2d.h"
#include "files/spectrumfile.h"
#include "files/textspectra.h"
#include "script/commandfamilies.h"
#include "script/commandsupport.h"
#include "script/commandtable.h"
#include "store/arithmetic.h"
#include "store/linecut.h"
#include "store/planestats.h"
#include "store/reductions.h"
#include "store/reshape.h"
#include "store/uncertainty.h"
#include "workspace/variancenotes.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace kestrel {

using namespace commands;

namespace {

// --- management

void clearSpectre(Interpreteur& it) {
    if (spectlist* l = exactList(it, it.argnum[1])) l->clearByName(txt(it, 2));
}

// Sizes that are no whole number from 0 up once rounded (NaN, infinities, negative
// values), a product past the largest spectrum and a spectrum larger than the memory are
// refused with a line; the list keeps what it held.
void addSpectre(Interpreteur& it) {
    spectlist* l = exactList(it, it.argnum[1]);
    if (!l) return;
    const std::string& name = txt(it, 2);
    const std::string failure = "!! echec addspectre : " + name + " : ";
    std::int64_t sizes[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double v = num(it, 3 + axis);
        const double r = roundEvenD(v);
        if (!(r >= 0 && r <= double(spectre::kMaxPoints))) {
            logLine(it, failure + "n" + "xyz"[axis] + " = " + numberText(it, v) +
                            " n'est pas une taille de 0 à " + std::to_string(spectre::kMaxPoints));
            return;
        }
        sizes[axis] = std::int64_t(r);
    }
    if (!spectre::validSizes(sizes[0], sizes[1], sizes[2])) {
        logLine(it, failure + std::to_string(sizes[0]) + " x " + std::to_string(sizes[1]) + " x " +
                        std::to_string(sizes[2]) + " points, plus que les " +
                        std::to_string(spectre::kMaxPoints) + " d'un spectre");
        return;
    }
    try {
        l->createChecked(name, int(sizes[0]), int(sizes[1]), int(sizes[2]));
    } catch (const MemoryError& e) {
        logLine(it, failure + e.what());
    }
}

void setExpCond(Interpreteur& it) {
    spectlist* l = exactList(it, it.argnum[1]);
    if (spectre* s = l ? l->find(txt(it, 2)) : nullptr) s->setCondition(txt(it, 3), num(it, 4));
}

void setComment(Interpreteur& it) {
    spectlist* l = exactList(it, it.argnum[1]);
    spectre* s = l ? l->find(txt(it, 2)) : nullptr;
    if (!s) return;
    s->com = joinedTexts(it, 3);
    warnOfIgnoredArguments(it, "SetComment");
}

// --- arithmetic, the same handlers for each list

// The workspace's list of a dimension.
template <int D> spectlist& list(Interpreteur& it) {
    return *it.workspace().listOfDimension(D);
}

template <int D> void del(Interpreteur& it) {
    list<D>(it).removeByName(txt(it, 1));
}

using Binary = bool (*)(spectlist&, const std::string&, const std::string&, const std::string&);
using Scalar = bool (*)(spectlist&, const std::string&, const std::string&, double);

// The operations of the table of variance rules (store/uncertainty.h).
const char* operationOf(Binary op) {
    if (op == add) return "sum";
    if (op == subtract) return "difference";
    if (op == multiply) return "product";
    return "quotient";
}
const char* operationOf(Scalar op) {
    return op == scalarAdd || op == scalarSubtract ? "number added" : "number multiplied";
}

// Runs an operation of result C of list l on the named operands, telling the log once per
// session when C lost the variance an operand had.
template <typename Run>
void watched(Interpreteur& it, spectlist& l, const char* operation,
             std::initializer_list<std::string> operands, const std::string& c, Run run) {
    std::vector<const spectre*> found;
    for (const std::string& name : operands) found.push_back(l.find(name));
    const VarianceWatch watch(
        operation, {found.empty() ? nullptr : found[0], found.size() > 1 ? found[1] : nullptr});
    if (!run()) return;
    watch.check(it.workspace(), l.find(c), c);
}

// A, B -> C; a refused operation (sizes differ, absent operand) reports nothing.
template <int D, Binary op> void binary(Interpreteur& it) {
    watched(it, list<D>(it), operationOf(op), {txt(it, 1), txt(it, 2)}, txt(it, 3),
            [&] { return op(list<D>(it), txt(it, 1), txt(it, 2), txt(it, 3)); });
}

// s, A -> C.
template <int D, Scalar op> void scalar(Interpreteur& it) {
    watched(it, list<D>(it), operationOf(op), {txt(it, 2)}, txt(it, 3),
            [&] { return op(list<D>(it), txt(it, 2), txt(it, 3), num(it, 1)); });
}

template <int D> void squareRootOf(Interpreteur& it) {
    watched(it, list<D>(it), "square root", {txt(it, 1)}, txt(it, 2),
            [&] { return squareRoot(list<D>(it), txt(it, 1), txt(it, 2)); });
}

void fft(Interpreteur& it) {
    const std::string result = txt(it, 1) + "_FFT";
    watched(it, list<1>(it), "Fourier transform", {txt(it, 1)}, result, [&] {
        fftSpectrum(list<1>(it), txt(it, 1), roundedInt(num(it, 2)), roundedInt(num(it, 3)),
                    result);
        return true;
    });
}

void moduleOf(Interpreteur& it) {
    watched(it, list<1>(it), "modulus", {txt(it, 1)}, txt(it, 2), [&] {
        modulus(list<1>(it), txt(it, 1), txt(it, 2));
        return true;
    });
}

// SetPoisson[name]: the spectrum (looked up in liste2D, then liste1D, then liste3D) holds
// counts; its variance becomes their Poisson variance, max(z, 1).
void setPoisson(Interpreteur& it) {
    const std::string& name = txt(it, 1);
    for (int d : {2, 1, 3})
        if (spectre* s = it.workspace().listOfDimension(d)->find(name)) {
            setPoissonVariance(*s);
            return;
        }
    logLine(it, "!! echec SetPoisson : " + name + " non trouvé");
}

// --- reductions and measurements

// Results of the reductions belong to no list until they are stored in list<1>(it).
bool keepCurve(Interpreteur& it, std::unique_ptr<spectre> result) {
    return list<1>(it).adopt(std::move(result)) >= 0;
}

void projectionH(Interpreteur& it) {
    if (const spectre* s = list<2>(it).find(txt(it, 1)))
        keepCurve(it, projectOnX(*s, txt(it, 4), num(it, 2), num(it, 3)));
}

void projectionV(Interpreteur& it) {
    if (const spectre* s = list<2>(it).find(txt(it, 1)))
        keepCurve(it, projectOnY(*s, txt(it, 4), num(it, 2), num(it, 3)));
}

void circularSum(Interpreteur& it) {
    if (const spectre* s = list<2>(it).find(txt(it, 1)))
        keepCurve(it, circularAverage(*s, txt(it, 2), num(it, 3), num(it, 4), num(it, 5),
                                      &it.workspace().reductionCache));
}

void sommeDNPA(Interpreteur& it) {
    TimerPause pause(it);
    const std::string& source = txt(it, 1);
    const std::string& result = txt(it, 2);
    const std::string& mask = txt(it, 3);
    const spectre* s = list<2>(it).find(source);
    if (!s) {
        logLine(it, "!! echec Somme DNPA : " + source + " non trouvé");
        return;
    }
    if (!keepCurve(it, smallAngleSum(*s, result, mask, num(it, 4), num(it, 5),
                                     roundedInt(num(it, 6)), num(it, 7), num(it, 8), num(it, 9),
                                     list<2>(it), &it.workspace().reductionCache)))
        return;
    logLine(it, "Somme DNPA :" + source + " dans " + result);
    if (list<2>(it).indexOf(mask) < 0) logLine(it, "!!ATTENTION : masque " + mask + " non trouvé ");
}

// LineCut[source, x1, y1, x2, y2, width, result]: the cut along the line between two points
// of the map (coordinates), averaged across a band of width points, into list<1>(it).
void lineCutCommand(Interpreteur& it) {
    const std::string& source = txt(it, 1);
    const std::string& result = txt(it, 7);
    const spectre* s = list<2>(it).find(source);
    if (!s) {
        logLine(it, "!! echec LineCut : " + source + " non trouvé");
        return;
    }
    auto cut = lineCut(*s, result, {num(it, 2), num(it, 3), num(it, 4), num(it, 5)}, num(it, 6));
    if (!cut) {
        logLine(it, "!! echec LineCut : coordonnées ou largeur non valides");
        return;
    }
    if (cut->nx == 0) {
        logLine(it, "!! echec LineCut : la ligne ne traverse pas " + source);
        return;
    }
    if (!keepCurve(it, std::move(cut))) logLine(it, "!! echec LineCut : la liste 1D est pleine");
}

void masqueSecteur(Interpreteur& it) {
    if (spectre* s = list<2>(it).find(txt(it, 1))) {
        maskSector(*s, num(it, 2), num(it, 3), num(it, 4), num(it, 5));
        s->touch();
    }
}

// The standard deviation of an integral into the variable named by an optional argument
// (NaN when the spectrum has no variance); nothing when that argument is left out.
void storeSigma(Interpreteur& it, int slot, double variance) {
    if (!txt(it, slot).empty()) storeResult(it, txt(it, slot), std::sqrt(variance));
}

void integral1DOf(Interpreteur& it) {
    if (const spectre* s = list<1>(it).find(txt(it, 1))) {
        storeResult(it, txt(it, 4), integral1D(*s, num(it, 2), num(it, 3)));
        storeSigma(it, 5, integral1DVariance(*s, num(it, 2), num(it, 3)));
    }
}

void integral2DOf(Interpreteur& it) {
    if (const spectre* s = list<2>(it).find(txt(it, 1))) {
        storeResult(it, txt(it, 6), integral2D(*s, num(it, 2), num(it, 3), num(it, 4), num(it, 5)));
        storeSigma(it, 7, integral2DVariance(*s, num(it, 2), num(it, 3), num(it, 4), num(it, 5)));
    }
}

void integral3DOf(Interpreteur& it) {
    if (const spectre* s = list<3>(it).find(txt(it, 1))) {
        storeResult(it, txt(it, 2), s->total());
        storeSigma(it, 3,
                   s->hasVariance() ? blockedSum(s->variance.data(), s->variance.size())
                                    : propagate::kUnknown);
    }
}

void readMoni3D(Interpreteur& it) {
    if (const spectre* s = list<3>(it).find(txt(it, 1))) storeResult(it, txt(it, 2), s->moniteur);
}

void barycentre(Interpreteur& it) {
    const spectre* s = list<2>(it).find(txt(it, 1));
    if (!s) return;
    const Barycentre b = barycentre2D(*s);
    logLine(it, "barycentre " + s->nom + " : X0=" + numberText(it, b.x0) +
                    " Y0=" + numberText(it, b.y0));
}

void normMoni(Interpreteur& it) {
    TimerPause pause(it);
    const double monitor = num(it, 1);
    const std::string& source = txt(it, 2);
    const spectre* s = list<2>(it).find(source);
    if (!s) {
        logLine(it, "!! echec normalisation :" + source + " non trouvé");
        return;
    }
    if (s->moniteur == 0) {
        logLine(it, "!! echec normalisation :" + source + " moniteur nul");
        return;
    }
    if (scalarMultiply(list<2>(it), source, txt(it, 3), monitor / s->moniteur))
        list<2>(it).find(txt(it, 3))->moniteur = monitor;
}

// --- files

void logMissing(Interpreteur& it, const std::string& path) {
    logLine(it, "!! echec ouverture : " + path + " n existe pas");
}

// "openspectre" and "openNeXuS": a new spectrum of the selected list read from a file.
template <typename Read> void openInto(Interpreteur& it, Read read) {
    TimerPause pause(it);
    const std::string& path = txt(it, 2);
    const std::string& name = txt(it, 3);
    if (!fileExists(path)) {
        logMissing(it, path);
        return;
    }
    spectlist* l = roundedList(it, it.argnum[1]);
    if (!l || !hasRoomFor(*l, name)) return;
    std::unique_ptr<spectre> s = newSpectre(name, 1, 1, 1);
    if (read(*s, path)) l->adopt(std::move(s));
}

void openSpectreCommand(Interpreteur& it) {
    openInto(it, [](spectre& s, const std::string& path) {
        openSpectre(s, path);
        return true;
    });
}

void openNexusCommand(Interpreteur& it) {
    NexusOptions options;
    options.waiter = it.host().helperWaiter();
    openInto(it, [&](spectre& s, const std::string& path) {
        return readNexus(s, path, it.workspace().notifier, options);
    });
}

void saveSpectreCommand(Interpreteur& it) {
    TimerPause pause(it);
    spectlist* l = roundedList(it, it.argnum[1]);
    if (const spectre* s = l ? l->find(txt(it, 2)) : nullptr) saveSpectre(*s, txt(it, 3));
}

void readSpectre2D(Interpreteur& it) {
    TimerPause pause(it);
    const std::string& path = txt(it, 1);
    const std::string& name = txt(it, 2);
    spectre* target = list<2>(it).find(name);
    if (!target) target = list<2>(it).at(list<2>(it).create(name, 1, 1, 1));
    if (!target) return;
    if (!fileExists(path)) {
        logMissing(it, path);
        return;
    }
    // Read into a copy, so that a failed read leaves the target as it was.
    spectre copy(*target);
    readOldVersion(copy, path);
    copy.touch();
    *target = std::move(copy);
    logLine(it, "ouverture de : " + path + " dans : " + name);
}

ReadOptions namedRead(const std::string& name) {
    ReadOptions o;
    o.name = name;
    return o;
}

void openKora(Interpreteur& it) {
    TimerPause pause(it);
    const std::string path =
        txt(it, 1) + "KR" + koraDigits(num(it, 2), it.workspace().decimalSeparator) + ".dat";
    const std::string& name = txt(it, 3);
    if (!fileExists(path)) {
        logMissing(it, path);
        return;
    }
    if (!hasRoomFor(list<2>(it), name)) return;
    adoptRead(list<2>(it), "liste2D", readSpectrumFile("kora", path, namedRead(name)));
}

// The readers of foreign maps treat a full list as an error; the commands stop quietly
// before reading instead, as every command does.
void lectureHadas(Interpreteur& it) {
    const std::string path = defaultFolder(DefaultFolder::Temp) + txt(it, 1) +
                             std::to_string(roundEven(num(it, 2))) + ".img";
    const std::string name = baseNameOf(path);
    if (hasRoomFor(list<2>(it), name))
        adoptRead(list<2>(it), "liste2D", readSpectrumFile("hadas", path, namedRead(name)));
}

void lampD17Command(Interpreteur& it) {
    const std::string& name = txt(it, 2);
    if (!hasRoomFor(list<2>(it), name)) return;
    adoptRead(list<2>(it), "liste2D", readSpectrumFile("d17", txt(it, 1), namedRead(name)));
    if (const auto& show = it.workspace().showMap) show(name);
}

void saveToAscii1D(Interpreteur& it) {
    TimerPause pause(it);
    spectre* s = list<1>(it).find(txt(it, 1));
    if (!s) return;
    s->com = joinedTexts(it, 3);
    warnOfIgnoredArguments(it, "saveToASCII1D");
    saveAscii(*s, txt(it, 2), it.workspace().decimalSeparator);
}

void saveToAscii2D(Interpreteur& it) {
    TimerPause pause(it);
    const spectre* s = list<2>(it).find(txt(it, 1));
    if (!s) return;
    writeFileAtomically(txt(it, 2), utf8ToCp1252(plainText2D(*s, joinedTexts(it, 3),
                                                             it.workspace().decimalSeparator)));
    warnOfIgnoredArguments(it, "saveToASCII2D");
}

} // namespace

void bindSpectrumCommands(CommandTable& t) {
    t.bind({"clearspectre"}, clearSpectre);
    t.bind({"addspectre"}, addSpectre);
    t.bind({"SetExpCond"}, setExpCond);
    t.bind({"SetComment"}, setComment);

    t.bind({"delSpectre1D", "del1D"}, del<1>);
    t.bind({"addSpectre1D", "add1D"}, binary<1, add>);
    t.bind({"subSpectre1D", "sub1D"}, binary<1, subtract>);
    t.bind({"multSpectre1D", "mult1D"}, binary<1, multiply>);
    t.bind({"divSpectre1D", "div1D"}, binary<1, divide>);
    t.bind({"scalAddSpectre1D", "scalAdd1D"}, scalar<1, scalarAdd>);
    t.bind({"scalSubSpectre1D", "scalSub1D"}, scalar<1, scalarSubtract>);
    t.bind({"scalMultSpectre1D", "scalMult1D"}, scalar<1, scalarMultiply>);
    t.bind({"scalDivSpectre1D", "scalDiv1D"}, scalar<1, scalarDivide>);
    t.bind({"sqrt1D"}, squareRootOf<1>);

    t.bind({"delSpectre2D", "del2D"}, del<2>);
    t.bind({"addSpectre2D", "add2D"}, binary<2, add>);
    t.bind({"subSpectre2D", "sub2D"}, binary<2, subtract>);
    t.bind({"multSpectre2D", "mult2D"}, binary<2, multiply>);
    t.bind({"divSpectre2D", "div2D"}, binary<2, divide>);
    t.bind({"scalAddSpectre2D", "scalAdd2D"}, scalar<2, scalarAdd>);
    t.bind({"scalSubSpectre2D", "scalSub2D"}, scalar<2, scalarSubtract>);
    t.bind({"scalMultSpectre2D", "scalMult2D"}, scalar<2, scalarMultiply>);
    t.bind({"scalDivSpectre2D", "scalDiv2D"}, scalar<2, scalarDivide>);
    t.bind({"sqrt2D"}, squareRootOf<2>);

    t.bind({"del3D"}, del<3>);
    t.bind({"add3D"}, binary<3, add>);
    t.bind({"FFT"}, fft);
    t.bind({"Module"}, moduleOf);

    t.bind({"ProjectionHSpectre2D", "ProjH"}, projectionH);
    t.bind({"ProjectionVSpectre2D", "ProjV"}, projectionV);
    t.bind({"SommeCirculaireSpectre2D"}, circularSum);
    t.bind({"SommeDNPA"}, sommeDNPA);
    t.bind({"MasqueSecteur"}, masqueSecteur);
    t.bind({"LineCut"}, lineCutCommand);
    t.bind({"IntegraleSpectre1D"}, integral1DOf);
    t.bind({"IntegraleSpectre2D"}, integral2DOf);
    t.bind({"IntegraleSpectre3D"}, integral3DOf);
    t.bind({"ReadMoni3D"}, readMoni3D);
    t.bind({"Barycentre2D"}, barycentre);
    t.bind({"NormMoniSpectre2D"}, normMoni);
    t.bind({"SetPoisson"}, setPoisson);

    t.bind({"openspectre"}, openSpectreCommand);
    t.bind({"openNeXuS"}, openNexusCommand);
    t.bind({"SaveSpectre"}, saveSpectreCommand);
    t.bind({"readspectre2D"}, readSpectre2D);
    t.bind({"openKORA"}, openKora);
    t.bind({"lectureFichierHADAS"}, lectureHadas);
    t.bind({"ReadLAMPD17"}, lampD17Command);
    t.bind({"saveToASCII1D"}, saveToAscii1D);
    t.bind({"saveToASCII2D"}, saveToAscii2D);
}

} // namespace kestrel
