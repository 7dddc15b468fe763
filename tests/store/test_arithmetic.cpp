#include "store/arithmetic.h"

#include "common/errors.h"
#include "expression/parser.h"
#include "store/demo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace kestrel;

namespace {

// Serves as an operand value and as a divisor. Since NaN is unequal to itself, results that may be
// NaN are compared through expectSame.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills a 2 x 2 x 1 spectrum with distinct values per field.
spectre* makeSmall(spectlist& l, const std::string& name, std::vector<double> z,
                   std::vector<double> mon, double moniteur, double base) {
    // create gives a slot number and at turns it into the spectrum, which the list owns. The
    // vectors passed in must hold four values, one for each of the 2 x 2 points.
    spectre* s = l.at(l.create(name, 2, 2, 1));
    s->z = std::move(z);
    s->mon = std::move(mon);
    s->moniteur = moniteur;
    // The type words carry the spectrum's name, so a result shows which operand they were copied
    // from.
    s->typX = name + "x";
    s->typY = name + "y";
    s->typZ = name + "z";
    // The three arrays start 10 apart: with base 0, x is 0 to 3, y is 10 to 13 and lt is 20 to 23.
    // The bases 0, 50 and 80 used by the callers keep the spectra from overlapping, so a wrong
    // source is noticed.
    for (std::size_t k = 0; k < 4; ++k) {
        s->x[k] = base + k;
        s->y[k] = base + 10 + k;
        s->lt[k] = base + 20 + k;
    }
    return s;
}

// A NaN expectation needs its own branch, because an equality check would fail even for the right
// answer. Other values may differ by a few units in the last place.
void expectSame(double got, double want, const std::string& what) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
    else
        EXPECT_DOUBLE_EQ(got, want) << what;
}

// Where the result goes: a new spectrum, one that exists already, or an operand.
enum class Target { New, Existing, IsA, IsB };

} // namespace

TEST(Arithmetic, TwoSpectrumOperationsFollowTheirTable) {
    using Op =
        std::function<bool(spectlist&, const std::string&, const std::string&, const std::string&)>;
    using Z = std::function<double(double, double)>;
    // mon and moniteur of C from those of A, B and C's old value.
    using Rule = std::function<double(double, double, double)>;
    struct Case {
        const char* name;
        Op op;
        Z z;
        Rule mon;
        Rule moniteur;
    };
    const Case cases[] = {
        {"add", add, [](double a, double b) { return a + b; },
         [](double a, double b, double) { return a + b; },
         [](double a, double b, double) { return a + b; }},
        {"subtract", subtract, [](double a, double b) { return a - b; },
         [](double, double, double c) { return c; }, [](double a, double, double) { return a; }},
        {"multiply", multiply, [](double a, double b) { return a * b; },
         [](double a, double b, double) { return a * b; },
         [](double a, double, double) { return a; }},
        {"divide", divide, [](double a, double b) { return b == 0 || std::isnan(b) ? 0.0 : a / b; },
         [](double, double, double c) { return c; }, [](double a, double, double) { return a; }},
    };
    for (const Case& c : cases)
        for (Target target : {Target::New, Target::Existing, Target::IsA, Target::IsB}) {
            spectlist l;
            const std::vector<double> az{6, -2, 3, 8}, amon{1, 2, 3, 4};
            const std::vector<double> bz{2, 0, kNaN, -4}, bmon{0.5, 5, 6, 7};
            makeSmall(l, "A", az, amon, 100, 0);
            makeSmall(l, "B", bz, bmon, 30, 50);
            std::vector<double> oldMon{1, 1, 1, 1};
            double oldMoniteur = 0;
            std::string cname = "C";
            if (target == Target::Existing) {
                spectre* old = makeSmall(l, "C", {9, 9, 9, 9}, {7, 7, 7, 7}, 11, 80);
                old->com = "kept comment";
                old->setCondition("T", 4);
                oldMon = old->mon.values();
                oldMoniteur = 11;
            } else if (target == Target::IsA) {
                cname = "a";
                oldMon = amon;
                oldMoniteur = 100;
            } else if (target == Target::IsB) {
                cname = "B";
                oldMon = bmon;
                oldMoniteur = 30;
            }
            const std::string what =
                std::string(c.name) + " target " + std::to_string(static_cast<int>(target));
            ASSERT_TRUE(c.op(l, "A", "b", cname)) << what;
            const spectre* r = l.find(cname);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->nx, 2);
            EXPECT_EQ(r->typX, "Ax") << what;
            EXPECT_EQ(r->typZ, "Az") << what;
            for (std::size_t k = 0; k < 4; ++k) {
                expectSame(r->z[k], c.z(az[k], bz[k]), what + " z");
                expectSame(r->mon[k], c.mon(amon[k], bmon[k], oldMon[k]), what + " mon");
                EXPECT_EQ(r->x[k], double(k)) << what;
                EXPECT_EQ(r->y[k], 10.0 + k) << what;
                EXPECT_EQ(r->lt[k], 20.0 + k) << what;
            }
            EXPECT_DOUBLE_EQ(r->moniteur, c.moniteur(100, 30, oldMoniteur)) << what;
            if (target == Target::Existing) {
                EXPECT_EQ(r->com, "kept comment");
                EXPECT_EQ(r->nbcond(), 1);
            }
        }
}

// Five operations, each into a new spectrum and in place. The expected values come from local
// copies of A's arrays, which stay intact when the call overwrites A itself.
TEST(Arithmetic, ScalarOperationsFollowTheirTable) {
    using Op = std::function<bool(spectlist&, const std::string&, const std::string&, double)>;
    using Rule = std::function<double(double a, double s, double old)>;
    // The rules receive A's value, the number and the old value of the result; the last matters
    // for moniteur in the rows that leave it alone.
    struct Case {
        const char* name;
        Op op;
        Rule z, mon, moniteur;
    };
    // scalarAdd copies A's moniteur but scalarSubtract keeps the result's own, so the two are not
    // mirror images: into a new spectrum the first gives 40 and the second 0.
    const Case cases[] = {
        {"scalarAdd", scalarAdd, [](double a, double s, double) { return a + s; },
         [](double a, double, double) { return a; }, [](double a, double, double) { return a; }},
        {"scalarSubtract", scalarSubtract, [](double a, double s, double) { return a - s; },
         [](double a, double, double) { return a; },
         [](double, double, double old) { return old; }},
        {"scalarMultiply", scalarMultiply, [](double a, double s, double) { return a * s; },
         [](double a, double s, double) { return a * s; },
         [](double a, double s, double) { return a * s; }},
        {"scalarDivide", scalarDivide, [](double a, double s, double) { return a / s; },
         [](double a, double s, double) { return a / s; },
         [](double a, double s, double) { return a / s; }},
        {"squareRoot",
         [](spectlist& l, const std::string& a, const std::string& c, double) {
             // Takes no number, so this wrapper drops the argument to fit the common signature.
             return squareRoot(l, a, c);
         },
         [](double a, double, double) { return std::sqrt(a); },
         [](double a, double, double) { return a; },
         [](double, double, double old) { return old; }},
    };
    const double s = 2.5;
    for (const Case& c : cases)
        for (bool inPlace : {false, true}) {
            spectlist l;
            // The -4 makes the square root NaN and the 0 checks the edge beside it.
            const std::vector<double> az{6, -4, 0, 9}, amon{1, 2, 3, 4};
            makeSmall(l, "A", az, amon, 40, 0);
            const std::string cname = inPlace ? "A" : "C";
            const std::string what = std::string(c.name) + (inPlace ? " in place" : " new");
            ASSERT_TRUE(c.op(l, "A", cname, s)) << what;
            const spectre* r = l.find(cname);
            for (std::size_t k = 0; k < 4; ++k) {
                // Old is passed as 0 because no z or mon rule in the table reads it.
                expectSame(r->z[k], c.z(az[k], s, 0), what + " z");
                expectSame(r->mon[k], c.mon(amon[k], s, 0), what + " mon");
                EXPECT_EQ(r->x[k], double(k));
            }
            // In place the old value is A's own 40; a new result begins at 0.
            EXPECT_DOUBLE_EQ(r->moniteur, c.moniteur(40, s, inPlace ? 40 : 0)) << what;
        }
}

// Covers a missing operand on either side, unequal sizes, and division by zero or NaN. These
// return false instead of throwing, and C must not have been created halfway.
TEST(Arithmetic, FailuresChangeNothing) {
    spectlist l;
    makeSmall(l, "A", {1, 2, 3, 4}, {1, 1, 1, 1}, 0, 0);
    l.create("TALL", 2, 3, 1);
    EXPECT_FALSE(add(l, "A", "NOSUCH", "C"));
    EXPECT_FALSE(add(l, "NOSUCH", "A", "C"));
    EXPECT_FALSE(add(l, "A", "TALL", "C"));
    EXPECT_FALSE(scalarAdd(l, "NOSUCH", "C", 1));
    EXPECT_FALSE(scalarDivide(l, "A", "C", 0));
    EXPECT_FALSE(scalarDivide(l, "A", "C", kNaN));
    EXPECT_FALSE(squareRoot(l, "NOSUCH", "C"));
    EXPECT_EQ(l.indexOf("C"), -1);
    EXPECT_EQ(l.find("A")->z[1], 2.0);

    spectlist full;
    // Fills every slot. A result with a new name then has nowhere to go and the call fails, while
    // one that replaces S3 needs no slot and succeeds.
    for (int n = 0; n < spectlist::kSlots; ++n) full.create("S" + std::to_string(n), 1, 1, 1);
    EXPECT_FALSE(add(full, "S1", "S2", "NEW"));
    EXPECT_FALSE(scalarMultiply(full, "S1", "NEW", 2));
    EXPECT_TRUE(add(full, "S1", "S2", "S3"));
}

TEST(Arithmetic, SubtractIntoNewSpectrumKeepsMonitorOne) {
    spectlist l;
    fillDemo2D(l);
    l.find("ACUP")->moniteur = 1234;
    l.find("ACDOWN")->mon.fill(3.0);
    ASSERT_TRUE(subtract(l, "ACUP", "ACDOWN", "D"));
    const spectre* d = l.find("D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nx, 128);
    EXPECT_EQ(d->moniteur, 1234.0);
    for (double m : d->mon.values()) ASSERT_EQ(m, 1.0);
    const spectre* up = l.find("ACUP");
    const spectre* down = l.find("ACDOWN");
    EXPECT_EQ(d->z[777], up->z[777] - down->z[777]);
}

TEST(Arithmetic, ExistingResultOfOtherSizeIsResizedKeepingItsRecords) {
    spectlist l;
    makeSmall(l, "A", {1, 2, 3, 4}, {1, 1, 1, 1}, 0, 0);
    makeSmall(l, "B", {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 0);
    // The pointer is used again after the call, so this also requires the existing spectrum to be
    // resized in place and not replaced by another object.
    spectre* c = l.at(l.create("C", 3, 1, 1));
    c->mon = {5, 6, 7};
    ASSERT_TRUE(subtract(l, "A", "B", "C"));
    EXPECT_EQ(c->nx, 2);
    EXPECT_EQ(c->ny, 2);
    // (0,0) and (1,0) existed and keep their mon; (0,1) and (1,1) are new records.
    EXPECT_EQ(c->mon, (std::vector<double>{5, 0, 6, 0}));
    EXPECT_EQ(c->z, (std::vector<double>{0, 1, 2, 3}));
}

// Zero is an ordinary factor, unlike the zero divisor that scalarDivide refuses. It also clears
// mon and moniteur, as both are multiplied by the number.
TEST(Arithmetic, ScalarMultiplyByZeroClearsEverything) {
    spectlist l;
    makeSmall(l, "A", {1, -2, 3, 4}, {2, 3, 4, 5}, 77, 0);
    ASSERT_TRUE(scalarMultiply(l, "A", "C", 0));
    const spectre* c = l.find("C");
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(c->z[k], 0.0);
        EXPECT_EQ(c->mon[k], 0.0);
    }
    EXPECT_EQ(c->moniteur, 0.0);
}

// A negative value is no failure: the call returns true, that point becomes NaN and its neighbours
// are computed as usual.
TEST(Arithmetic, SquareRootOfNegativeGivesNaNWithoutError) {
    spectlist l;
    makeSmall(l, "A", {-4, 9, 0, 2.25}, {1, 1, 1, 1}, 0, 0);
    ASSERT_TRUE(squareRoot(l, "A", "R"));
    const spectre* r = l.find("R");
    EXPECT_TRUE(std::isnan(r->z[0]));
    EXPECT_EQ(r->z[1], 3.0);
    EXPECT_EQ(r->z[2], 0.0);
    EXPECT_EQ(r->z[3], 1.5);
}

// At 300 x 300 there are 90000 points. The second call reads C and writes to it, so this also
// covers a large result computed in place.
TEST(Arithmetic, LargeSpectraGiveTheSameResultsOnSeveralThreads) {
    spectlist l;
    const int n = 300;
    for (const char* name : {"A", "B"}) {
        spectre* s = l.at(l.create(name, n, n, 1));
        for (std::size_t k = 0; k < s->size(); ++k) {
            // sin(0) is 0, so B is zero at the first point, and the sampling below starts there;
            // the zero divisor rule is therefore tested at this size too.
            s->z[k] = std::sin(double(k)) * (name[0] == 'A' ? 3 : 1);
            s->mon[k] = 1 + double(k % 7);
            s->x[k] = double(k);
        }
    }
    ASSERT_TRUE(add(l, "A", "B", "C"));
    ASSERT_TRUE(divide(l, "C", "B", "C"));
    const spectre* a = l.find("A");
    const spectre* b = l.find("B");
    const spectre* c = l.find("C");
    for (std::size_t k = 0; k < c->size(); k += 101) {
        const double sum = a->z[k] + b->z[k];
        ASSERT_EQ(c->z[k], b->z[k] == 0 ? 0.0 : sum / b->z[k]);
        // The sum was formed by add, and divide then left the mon of the existing C as it was.
        ASSERT_EQ(c->mon[k], a->mon[k] + b->mon[k]);
        ASSERT_EQ(c->x[k], double(k));
    }
}

TEST(Fft, EightOnesGiveEightAtZero) {
    spectlist l;
    spectre* a = l.at(l.create("A", 8, 1, 1));
    a->typX = "lambda";
    a->z.assign(a->size(), 1.0);
    a->mon.fill(0.0);
    fftSpectrum(l, "A", 0, 8, "F");
    const spectre* f = l.find("F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nx, 8);
    EXPECT_EQ(f->typX, "lambda");
    ASSERT_EQ(f->nbcond(), 1);
    EXPECT_EQ(f->conds[0].name(), "Complex");
    EXPECT_EQ(f->conds[0].value, 1.0);
    for (int u = 0; u < 8; ++u) {
        EXPECT_EQ(f->x[u], double(u));
        EXPECT_NEAR(f->z[u], u == 0 ? 8.0 : 0.0, 1e-12);
        EXPECT_NEAR(f->mon[u], 0.0, 1e-12);
    }
}

TEST(Fft, ComputesTheUnscaledForwardTransform) {
    spectlist l;
    spectre* a = l.at(l.create("A", 20, 1, 1));
    const double pi = std::acos(-1.0);
    // Samples 4..11: cos(2 pi t / 8) + i * (t == 0).
    for (int t = 0; t < 8; ++t) {
        // The wave makes one full turn in 8 samples, so its 8/2 = 4 appears at u = 1 and at the
        // mirrored u = 7. A transform divided by the length would show 0.5 instead.
        a->z[4 + t] = std::cos(2 * pi * t / 8);
        a->mon[4 + t] = t == 0 ? 1.0 : 0.0;
    }
    fftSpectrum(l, "A", 4, 8, "A"); // the result may take the operand's name
    const spectre* f = l.find("A");
    ASSERT_EQ(f->nx, 8);
    // The operand had 20 points and the result under the same name has 8, the length asked for.
    for (int u = 0; u < 8; ++u) {
        EXPECT_NEAR(f->z[u], (u == 1 || u == 7) ? 4.0 : 0.0, 1e-12) << u;
        EXPECT_NEAR(f->mon[u], 1.0, 1e-12) << u; // the transform of i at t = 0
    }
}

TEST(Fft, SamplesOutsideTheSpectrumCountAsZero) {
    spectlist l;
    spectre* a = l.at(l.create("A", 6, 1, 1));
    a->z.assign(a->size(), 1.0);
    a->mon.fill(0.0);
    for (int start : {0, -2}) {
        fftSpectrum(l, "A", start, 8, "F");
        EXPECT_NEAR(l.find("F")->z[0], start == 0 ? 6.0 : 6.0, 1e-12);
    }
    fftSpectrum(l, "A", 4, 4, "F");
    EXPECT_NEAR(l.find("F")->z[0], 2.0, 1e-12);
}

// Zero and negative lengths are refused like 6 and 12, by an exception and before the result is
// created.
TEST(Fft, LengthMustBeAPowerOfTwo) {
    spectlist l;
    l.create("A", 16, 1, 1);
    for (int n : {6, 0, -4, 12}) {
        try {
            fftSpectrum(l, "A", 0, n, "F");
            ADD_FAILURE() << n;
        } catch (const KestrelError& e) {
            EXPECT_STREQ(e.what(), "Length is not power of two!");
        }
        EXPECT_EQ(l.indexOf("F"), -1);
    }
    // The missing operand is noticed before the length is examined, so a bad length raises nothing
    // here and the call has no effect.
    EXPECT_NO_THROW(fftSpectrum(l, "NOSUCH", 0, 6, "F"));
    EXPECT_EQ(l.indexOf("F"), -1);
}

// Combines z and mon as the two legs of a right triangle: 3 and 4 give 5, -5 and 12 give 13. The
// result's mon is then set to 1, while x and the type word are carried over.
TEST(Fft, ModulusOfThreeAndFourIsFive) {
    spectlist l;
    spectre* a = l.at(l.create("A", 2, 1, 1));
    a->typX = "q";
    a->z = {3, -5};
    a->mon = {4, 12};
    a->x = {0.5, 1.5};
    modulus(l, "A", "M");
    const spectre* m = l.find("M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->z, (std::vector<double>{5, 13}));
    EXPECT_EQ(m->x, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(m->mon, (std::vector<double>{1, 1}));
    EXPECT_EQ(m->typX, "q");
    modulus(l, "A", "a"); // in place: A is read before it is replaced
    EXPECT_EQ(l.find("A")->z, (std::vector<double>{5, 13}));
    EXPECT_EQ(l.find("A")->x, (std::vector<double>{0.5, 1.5}));
}

namespace {

// Gives each test the two-dimensional demo spectra and a parser of its own, so variables set by
// one formula do not reach another test.
struct EvaluateTest : ::testing::Test {
    spectlist l;
    Parser parser;
    std::vector<std::string> errors;
    void SetUp() override {
        fillDemo2D(l);
        // With a handler installed, parser errors are collected here instead of being thrown.
        parser.setErrorHandler([this](const std::string& m) { errors.push_back(m); });
    }
    int count() const {
        int n = 0;
        // Slots are numbered from 1, and a free one gives a null pointer. Comparing this count
        // before and after shows whether a formula created anything.
        for (int s = 1; s <= spectlist::kSlots; ++s) n += l.at(s) != nullptr;
        return n;
    }
};

} // namespace

TEST_F(EvaluateTest, DifferenceTakesCoordinatesFromTheFirstOperand) {
    spectre* up = l.find("ACUP");
    spectre* down = l.find("ACDOWN");
    // Makes the operands disagree in x and gives lt a value that must not be copied, so that the
    // source of each array can be told from the result.
    for (std::size_t k = 0; k < up->size(); ++k) {
        up->x[k] += 0.25;
        down->x[k] = -1;
        up->lt[k] = 9;
    }
    down->typX = "deg";
    evaluate(l, parser, "D=ACUP-ACDOWN");
    ASSERT_TRUE(errors.empty()) << errors[0];
    const spectre* d = l.find("D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nx, 128);
    EXPECT_EQ(d->ny, 128);
    EXPECT_EQ(d->typX, "deg"); // the type words of the last spectrum named
    for (std::size_t k = 0; k < d->size(); ++k) {
        ASSERT_EQ(d->z[k], up->z[k] - down->z[k]);
        ASSERT_EQ(d->x[k], up->x[k]);
        ASSERT_EQ(d->y[k], up->y[k]);
        // The subtract operation carries lt over from its first operand, but a formula leaves it
        // at 0 in a new result.
        ASSERT_EQ(d->lt[k], 0.0);
        ASSERT_EQ(d->mon[k], 1.0);
    }
    // The variables hold the last point's values, as after a point-by-point run.
    EXPECT_EQ(parser.variable("ACUP"), up->z.back());
    // Indices count from 0, so the last of 128 columns is 127.
    EXPECT_EQ(parser.variable("i"), 127.0);
}

TEST_F(EvaluateTest, MonVariablesAndIndicesArePerPoint) {
    spectre* up = l.find("ACUP");
    for (std::size_t k = 0; k < up->size(); ++k) up->mon[k] = 1 + double(k % 5);
    // The suffix mon after a spectrum's name stands for its mon array; mon was made to repeat
    // every five points so that a constant could not pass.
    evaluate(l, parser, "W1=ACUPmon*2+ACUP*0");
    // The 0*ACUP adds nothing to the value but names a spectrum, without which the formula would
    // do nothing. Scaling i by 1000 keeps the indices apart: i = 7 and j = 5 give 7005.
    evaluate(l, parser, "W2=i*1000+j+0*ACUP");
    ASSERT_TRUE(errors.empty()) << errors[0];
    const spectre* w1 = l.find("W1");
    const spectre* w2 = l.find("W2");
    for (int i = 0; i < 128; i += 7)
        for (int j = 0; j < 128; j += 5) {
            ASSERT_EQ(w1->z[w1->index(i, j)], 2 * up->mon[up->index(i, j)]);
            ASSERT_EQ(w2->z[w2->index(i, j)], i * 1000.0 + j);
        }
}

TEST_F(EvaluateTest, InPlaceKeepsCoordinates) {
    spectre* up = l.find("ACUP");
    const std::vector<double> before = up->z.values();
    up->x[5] = 42;
    evaluate(l, parser, "ACUP=ACUP*2+1");
    ASSERT_TRUE(errors.empty()) << errors[0];
    for (std::size_t k = 0; k < before.size(); ++k) ASSERT_EQ(up->z[k], before[k] * 2 + 1);
    EXPECT_EQ(up->x[5], 42.0);
}

TEST_F(EvaluateTest, TextsThatNameNothingChangeNothing) {
    const int n = count();
    const std::vector<double> before = l.find("ACUP")->z.values();
    for (const char* text : {"ACUP*2", "D=2*3", "=ACUP*2", ""}) evaluate(l, parser, text);
    EXPECT_EQ(count(), n);
    EXPECT_EQ(l.find("ACUP")->z, before);
    EXPECT_TRUE(errors.empty());
}

// An unknown name, blanks around the minus sign and an unfinished sum are reported once each. The
// existing D keeps its planted 7, and E2 must not be created for a formula that fails.
TEST_F(EvaluateTest, ParserErrorsAreReportedAndChangeNoPoint) {
    spectre* d = l.at(l.create("D", 128, 128, 1));
    d->z[3] = 7;
    const int n = count();
    evaluate(l, parser, "D=ACUP+NOSUCH");
    evaluate(l, parser, "D=ACUP - ACDOWN");
    evaluate(l, parser, "E2=ACUP+");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("NOSUCH"), std::string::npos);
    EXPECT_EQ(d->z[3], 7.0);
    EXPECT_EQ(count(), n);
    // Without a handler the error is thrown.
    Parser throwing;
    EXPECT_THROW(evaluate(l, throwing, "D=ACUP+NOSUCH"), ExpressionError);
}

TEST_F(EvaluateTest, SpectraSmallerThanThePointsAreRefused) {
    l.create("T", 2, 2, 1);
    l.create("SMALL", 4, 4, 1);
    l.create("BIG", 6, 6, 1); // named last: its sizes are computed
    // BIG sets the 6 x 6 points to compute, which SMALL with its 4 x 4 cannot supply. The message
    // names the spectrum that is too small.
    evaluate(l, parser, "R=SMALL+BIG");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("SMALL"), std::string::npos) << errors[0];
    EXPECT_EQ(l.indexOf("R"), -1);
    // An existing target that is too small is refused as well and stays at 2 x 2; subtract, in
    // contrast, resizes its result.
    evaluate(l, parser, "T=BIG*2");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(l.find("T")->nx, 2);
    // A spectrum that is named but not used may be of any size.
    evaluate(l, parser, "R=BIG*2+0*S");
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(l.find("R")->nx, 6);
}

TEST_F(EvaluateTest, NamesMatchAsExactSubstrings) {
    spectlist one;
    fillDemo1D(one);
    spectre* c1 = one.at(one.create("C1", 3, 1, 1));
    c1->x = {10, 20, 30};
    spectre* c1h = one.find("C1H");
    c1h->z[1] = 5;
    // "C1" occurs in "C1H": it is remembered, and as the last one named it gives the sizes.
    evaluate(one, parser, "Q=C1H*2");
    ASSERT_TRUE(errors.empty()) << errors[0];
    const spectre* q = one.find("Q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->nx, 3);
    EXPECT_EQ(q->z[1], 10.0);
    // Lower-case text names no spectrum.
    evaluate(one, parser, "W=c1h*2");
    EXPECT_EQ(one.indexOf("W"), -1);
}

TEST_F(EvaluateTest, PlanesOfDeeperSpectraAreGatheredAndScattered) {
    spectre* s = l.at(l.create("DEEP", 3, 4, 2));
    // Numbers the values through both planes, so that a value read from the wrong plane or index
    // would differ.
    for (std::size_t k = 0; k < s->size(); ++k) s->z[k] = double(k);
    evaluate(l, parser, "OUT=DEEP*2");
    ASSERT_TRUE(errors.empty()) << errors[0];
    const spectre* o = l.find("OUT");
    ASSERT_EQ(o->nz, 2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(o->z[o->index(i, j, 0)], 2 * s->z[s->index(i, j, 0)]);
            // The result has two planes like its operand, but the formula is computed for the
            // first; the second stays zero.
            EXPECT_EQ(o->z[o->index(i, j, 1)], 0.0);
        }
}

TEST(Evaluate, TheParserKeepsTheLastPointsValues) {
    spectlist l;
    fillDemo2D(l);
    Parser parser;
    evaluate(l, parser, "SUM=ACUP+ACDOWN");
    ASSERT_NE(l.find("SUM"), nullptr);
    EXPECT_EQ(parser.variable("ACDOWN"), l.find("ACDOWN")->z.back());
}

// A new result is built apart from the list, each array in one pass (on threads for a large
// spectrum): every array must still follow the rules of the operation.
TEST(Arithmetic, ANewLargeResultFollowsTheRulesOfEveryArray) {
    spectlist l;
    // 300000 points, to reach the sizes at which the work is shared between threads.
    const int nx = 600, ny = 500;
    for (const char* name : {"A", "B"}) {
        spectre* s = l.at(l.create(name, nx, ny, 1));
        for (std::size_t n = 0; n < s->size(); ++n) {
            s->x[n] = n * 0.5;
            s->y[n] = n * 0.25;
            s->lt[n] = 3;
            // B runs through -2 to 2, so one point in five has a zero divisor, for instance n =
            // 997, the second one sampled below.
            s->z[n] = name[0] == 'A' ? n % 13 : (n % 5) - 2.0;
            s->mon[n] = name[0] == 'A' ? 2 : 5;
        }
        s->moniteur = name[0] == 'A' ? 10 : 1;
        s->typX = "raw";
    }
    const spectre& a = *l.find("A");
    const spectre& b = *l.find("B");
    ASSERT_TRUE(add(l, "A", "B", "SUM"));
    ASSERT_TRUE(divide(l, "A", "B", "QUO"));
    ASSERT_TRUE(scalarMultiply(l, "A", "SCA", 3));
    const spectre& sum = *l.find("SUM");
    const spectre& quo = *l.find("QUO");
    const spectre& sca = *l.find("SCA");
    // From 10 for A and 1 for B: add sums them to 11, divide keeps A's 10, and the factor 3 gives
    // 30.
    EXPECT_EQ(sum.moniteur, 11);
    EXPECT_EQ(quo.moniteur, 10);
    EXPECT_EQ(sca.moniteur, 30);
    EXPECT_EQ(sum.typX, "raw");
    // The step 997 is prime and shares no factor with the periods 5 and 13, so about 300 samples
    // meet the different combinations of operands without a check of every point.
    for (std::size_t n = 0; n < a.size(); n += 997) {
        EXPECT_EQ(sum.z[n], a.z[n] + b.z[n]);
        EXPECT_EQ(sum.mon[n], 7);
        EXPECT_EQ(quo.z[n], b.z[n] == 0 ? 0.0 : a.z[n] / b.z[n]);
        EXPECT_EQ(quo.mon[n], 1); // kept: 1 for a new result
        EXPECT_EQ(sca.z[n], 3 * a.z[n]);
        EXPECT_EQ(sca.mon[n], 6);
        for (const spectre* c : {&sum, &quo, &sca}) {
            EXPECT_EQ(c->x[n], a.x[n]);
            EXPECT_EQ(c->y[n], a.y[n]);
            EXPECT_EQ(c->lt[n], 3);
        }
    }
    EXPECT_EQ(sum.size(), a.size());
}

// Results share what their rule leaves unchanged: A's coordinates always, A's mon for a number
// added or subtracted and for the square root; a mon the same everywhere stays one value.
TEST(ArithmeticSharing, ResultsShareTheFieldsTheyLeaveUnchanged) {
    spectlist l;
    fillDemo2D(l);
    spectre* up = l.find("ACUP");
    ASSERT_TRUE(up->onGrid() && up->mon.isConstant());
    ASSERT_TRUE(add(l, "ACUP", "ACDOWN", "S"));
    const spectre* sum = l.find("S");
    EXPECT_TRUE(sum->x.sharesMemoryWith(up->x));
    EXPECT_TRUE(sum->y.sharesMemoryWith(up->y));
    EXPECT_TRUE(sum->mon.isConstant());
    EXPECT_EQ(sum->mon.constant(), 2.0);
    EXPECT_LE(sum->heldBytes(), 8 * sum->size() + 8 * (128 + 128));
    ASSERT_TRUE(scalarMultiply(l, "ACUP", "M", 3));
    EXPECT_TRUE(l.find("M")->mon.isConstant());
    EXPECT_EQ(l.find("M")->mon.constant(), 3.0);

    up->mon[5] = 4; // mon per point from now on
    ASSERT_TRUE(up->mon.perPoint());
    for (auto op : {scalarAdd, scalarSubtract}) {
        ASSERT_TRUE(op(l, "ACUP", "T", 2));
        EXPECT_TRUE(l.find("T")->mon.sharesMemoryWith(up->mon));
    }
    ASSERT_TRUE(squareRoot(l, "ACUP", "R"));
    EXPECT_TRUE(l.find("R")->mon.sharesMemoryWith(up->mon));
    ASSERT_TRUE(scalarMultiply(l, "ACUP", "M", 3));
    EXPECT_EQ(l.find("M")->mon[5], 12.0);
    EXPECT_EQ(l.find("M")->mon[6], 3.0);
    ASSERT_TRUE(add(l, "ACUP", "ACDOWN", "S"));
    EXPECT_EQ(l.find("S")->mon[5], 5.0);
    EXPECT_EQ(l.find("S")->mon[6], 2.0);
    // A copy in another list shares every field until one of them writes.
    spectlist other;
    other.insertCopy(*up);
    EXPECT_TRUE(other.find("ACUP")->z.sharesMemoryWith(up->z));
    EXPECT_TRUE(other.find("ACUP")->mon.sharesMemoryWith(up->mon));
}
