#include "expression/parser.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

constexpr double kPi = std::numbers::pi;

// A parser whose errors are recorded instead of thrown.
struct RecordingParser {
    Parser p;
    std::vector<std::string> errors;
    RecordingParser() {
        p.setErrorHandler([this](const std::string& m) { errors.push_back(m); });
    }
};

} // namespace

TEST(Parser, EvaluatesTheVocabulary) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1+2*3", 7},
        {"2^10", 1024},
        {"-2^2", -4},
        {"2^-1", 0.5},
        {"2^3^2", 512},
        {"1E3/4", 250},
        {".5+5.", 5.5},
        {"7DIV2", 3},
        {"-7DIV2", -3},
        {"7.9DIV2", 3},
        {"7MOD3", 1},
        {"7.5MOD2", 1.5},
        {"7MODX", 7},
        {"-7MOD3", -1},
        {"2*5MOD3", 1},
        {"(X)MOD3", 1},
        {"X*2DIV3", 6},
        {"sqr(3)", 9},
        {"SQRT(16)", 4},
        {"Sqrt(SQR(-5))", 5},
        {"pi", kPi},
        {"MAX(2,5)+MIN(2,5)", 7},
        {"LOGN(2,8)", 3},
        {"POWER(4,0.5)", 2},
        {"INTPOWER(2,3.7)", 8},
        {"SIN(90)", 1},
        {"SIN(180)", 0},
        {"COS(-90)", 0},
        {"TAN(45)", 1},
        {"SINRAD(PI/2)", 1},
        {"COSRAD(PI)", -1},
        {"DEGASIN(1)", 90},
        {"DEGACOT(1)", 45},
        {"ACOT(0)", kPi / 2},
        {"SINSQ(30)", 0.25},
        {"SEC(60)", 2},
        {"COSH(0)+SINHSQ(0)", 1},
        {"INTEG(2.5)", 2},
        {"INTEG(3.5)", 4},
        {"INTEG(-2.5)", -2},
        {"INT(-2.75)", -2},
        {"TRUNC(2.75)", 2},
        {"DIFF(-2.75)", -0.75},
        {"FLOOR(-2.5)+CEIL(2.5)", 0},
        {"INV(4)", 0.25},
        {"LOG(1000)", 3},
        {"LN(EXP(2))", 2},
        {"LOG2(8)", 3},
        {"ABS(-3)", 3},
        {"BLANC(7)", 7},
        {"ARG(-1)", kPi},
        {"ARG(2)", 0},
        {"HEAV(0)+HEAV(-1)", 1},
        {"SIGN(-3)+SIGN(0)", -1},
        {"ZERO(0)+ZERO(2)", 1},
        {"PH(3*PI)", kPi},
        {"PH(-PI/2)", -kPi / 2},
        {"F(2)+G(3)+L(4)", 9},
        {"  X+1\t", 11},
        {"", 0},
        {"   ", 0},
    };
    for (const Case& c : cases) {
        RecordingParser r;
        r.p.setVariable("X", 10);
        const double v = r.p.evaluate(c.text);
        EXPECT_NEAR(v, c.value, 1e-12) << c.text;
        EXPECT_TRUE(r.errors.empty()) << c.text << ": " << (r.errors.empty() ? "" : r.errors[0]);
    }
}

TEST(Parser, DegreeFunctionsAreExactAtRightAngles) {
    Parser p;
    EXPECT_EQ(p.evaluate("SIN(180)"), 0.0);
    EXPECT_EQ(p.evaluate("COS(90)"), 0.0);
    EXPECT_EQ(p.evaluate("SIN(-270)"), 1.0);
    EXPECT_TRUE(std::isinf(p.evaluate("TAN(90)")));
}

TEST(Parser, RejectsWhatIsNotOneExpression) {
    const char* bad[] = {
        "1 +1",       // blank inside
        "SQRT (4)",   // blank before a bracket
        "X MOD 2",    // blanks around a word operator
        "1,5",        // two expressions
        "(1),(5)",    // two expressions in brackets
        "X=3",        // assignment
        "X==3",       // comparison
        "2>1",        // comparison
        "\"a\"",      // string
        "UNKNOWN+1",  // undefined name
        "XMOD2",      // one undefined name, not X MOD 2
        "(1+2",       // unbalanced
        "1+2)",       // unbalanced
        "1+",         // incomplete
        "SQRT(1,2)",  // too many arguments
        "MAX(1)",     // too few arguments
        "F",          // a function is not a variable
        "1?2:3",      // if-then-else
        "caf\xc3\xa9" // non-ASCII letters
    };
    for (const char* text : bad) {
        RecordingParser r;
        r.p.setVariable("X", 10);
        EXPECT_FALSE(r.p.setExpression(text)) << text;
        ASSERT_EQ(r.errors.size(), 1u) << text;
        EXPECT_FALSE(r.errors[0].empty());
        // The failed expression's value is 0, without a second report.
        EXPECT_EQ(r.p.value(), 0.0) << text;
        EXPECT_EQ(r.errors.size(), 1u) << text;
        EXPECT_EQ(r.p.variable("X"), 10.0) << text;
    }
}

TEST(Parser, ErrorMessagesSayWhatIsWrong) {
    RecordingParser r;
    r.p.evaluate("1 +1");
    r.p.evaluate("1,5");
    r.p.evaluate("X=3");
    r.p.evaluate("NOSUCH*2");
    ASSERT_EQ(r.errors.size(), 4u);
    EXPECT_NE(r.errors[0].find("Blank"), std::string::npos) << r.errors[0];
    EXPECT_NE(r.errors[0].find("position 1"), std::string::npos) << r.errors[0];
    EXPECT_NE(r.errors[1].find("\",\""), std::string::npos) << r.errors[1];
    EXPECT_NE(r.errors[2].find("\"=\""), std::string::npos) << r.errors[2];
    EXPECT_NE(r.errors[3].find("NOSUCH"), std::string::npos) << r.errors[3];
}

TEST(Parser, ThrowsWithoutAnErrorHandler) {
    Parser p;
    EXPECT_THROW(p.setExpression("1 + 1"), ExpressionError);
    EXPECT_THROW(p.setExpression("nosuch"), ExpressionError);
    EXPECT_THROW(p.reportError("x"), ExpressionError);
    EXPECT_NO_THROW(p.setExpression("1+1"));
    EXPECT_EQ(p.value(), 2.0);
}

TEST(Parser, AFailedExpressionIsReportedAgainWhenSetAgain) {
    RecordingParser r;
    r.p.evaluate("Q1+1");
    r.p.evaluate("Q1+1");
    EXPECT_EQ(r.errors.size(), 2u);
    r.p.setVariable("q1", 4);
    EXPECT_EQ(r.p.evaluate("Q1+1"), 5.0);
    EXPECT_EQ(r.errors.size(), 2u);
}

TEST(Parser, VariablesAreCaseInsensitiveUpperCaseAndSorted) {
    Parser p;
    EXPECT_TRUE(p.setVariable("zeta", 1.5));
    EXPECT_TRUE(p.setVariable("Alpha_2", -1));
    EXPECT_EQ(p.variable("ZETA"), 1.5);
    EXPECT_EQ(p.variable("alpha_2"), -1.0);
    EXPECT_EQ(p.variable("absent"), 0.0);
    EXPECT_FALSE(p.hasVariable("absent"));
    EXPECT_EQ(p.evaluate("ZeTa*2"), 3.0);

    const auto vars = p.variables();
    std::vector<std::string> names;
    for (const auto& v : vars) names.push_back(v.first);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const std::set<std::string> set(names.begin(), names.end());
    for (const char* n : {"A", "B", "C", "D", "E", "M", "N", "O", "P",    "Q",      "R",
                          "S", "T", "U", "V", "W", "X", "Y", "Z", "ZETA", "ALPHA_2"})
        EXPECT_TRUE(set.count(n)) << n;
    for (const char* n : {"F", "G", "H", "I", "J", "K", "L", "zeta"})
        EXPECT_FALSE(set.count(n)) << n;
}

TEST(Parser, RefusesNamesThatCannotBeVariables) {
    Parser p;
    for (const char* n : {"", "1X", "A-B", "A B", "PI", "pi", "DIV", "Mod", "\xc3\xa9t\xc3\xa9"}) {
        EXPECT_FALSE(p.setVariable(n, 1)) << n;
        EXPECT_EQ(p.variableRef(n), nullptr) << n;
    }
    EXPECT_NEAR(p.evaluate("PI"), kPi, 1e-15);
}

TEST(Parser, CompiledExpressionReadsCurrentVariables) {
    Parser p;
    ASSERT_TRUE(p.setExpression("X*2+Y"));
    p.setVariable("X", 3);
    EXPECT_EQ(p.value(), 6.0);
    *p.variableRef("y") = 1;
    EXPECT_EQ(p.value(), 7.0);
    // A variable created after compiling does not disturb the expression.
    p.setVariable("NEWONE", 5);
    EXPECT_EQ(p.value(), 7.0);
    EXPECT_EQ(p.usedVariables(), (std::vector<std::string>{"X", "Y"}));
}

TEST(Parser, NameCanBeBothAVariableAndAFunction) {
    Parser p;
    ASSERT_TRUE(p.setVariable("PH", 2));
    ASSERT_TRUE(p.setVariable("i", 3));
    EXPECT_NEAR(p.evaluate("PH(3*PI)+PH"), kPi + 2, 1e-12);
    EXPECT_EQ(p.evaluate("I(4)*I"), 12.0);
}

TEST(Parser, ListsTheFunctionsInTheirOrder) {
    const auto& one = Parser::oneArgumentFunctions();
    const auto& two = Parser::twoArgumentFunctions();
    ASSERT_EQ(one.size(), 101u);
    EXPECT_EQ(one.front(), "ASINH");
    EXPECT_EQ(one[6], "ASIN");
    EXPECT_EQ(one[36], "TAN");
    EXPECT_EQ(one[78], "SQRT");
    EXPECT_EQ(one[79], "SQR");
    EXPECT_EQ(one[92], "RND");
    EXPECT_EQ(one.back(), "RANDOM");
    EXPECT_EQ(two, (std::vector<std::string>{"MAX", "MIN", "POWER", "INTPOWER", "LOGN"}));
    // Every listed name is a function of the parser, in any case.
    RecordingParser r;
    for (const auto& f : one) r.p.evaluate(f + "(0.5)");
    for (const auto& f : two) r.p.evaluate(toLowerAscii(f) + "(2,0.5)");
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
}

TEST(Parser, RandomFunctionsStayInTheirRange) {
    Parser p;
    for (int n = 0; n < 200; ++n) {
        const double r = p.evaluate("RND(2)");
        EXPECT_TRUE(r >= 0 && r < 2) << r;
        const double k = p.evaluate("RANDOM(3)");
        EXPECT_TRUE(k == 0 || k == 1 || k == 2) << k;
    }
    EXPECT_EQ(p.evaluate("RANDOM(0.5)"), 0.0);
}

TEST(Parser, BulkEvaluationMatchesPointByPoint) {
    const char* formulas[] = {
        "2*X+50",
        "X",
        "7",
        "Y-X/3+A",
        "-X^3+Y^4-X^2",
        "100*exp(-sqr(X-64)/10000)*exp(-sqr(Y-64)/10000)",
        "MAX(X,Y)*SIN(A)",
        "(X)MOD7+(Y)DIV3",
        "POWER(ABS(X),0.5)*INV(Y)",
    };
    const std::size_t n = 70001; // several threads' worth and a partial last block
    std::vector<double> xs(n), ys(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        xs[k] = static_cast<double>(k % 997) - 300.5;
        ys[2 * k] = 1.0 + static_cast<double>(k % 13);
        ys[2 * k + 1] = -1e9; // skipped by the stride
    }
    for (const char* f : formulas) {
        Parser p;
        p.setVariable("A", 30);
        ASSERT_TRUE(p.setExpression(f)) << f;
        std::vector<double> bulk(n, -1);
        const Parser::BulkVariable inputs[] = {{"x", xs.data()}, {"Y", ys.data(), 2}};
        ASSERT_TRUE(p.evaluateBulk(inputs, bulk)) << f;
        EXPECT_EQ(p.variable("X"), xs[n - 1]);
        EXPECT_EQ(p.variable("Y"), ys[2 * (n - 1)]);
        for (std::size_t k = 0; k < n; k += 37) {
            p.setVariable("X", xs[k]);
            p.setVariable("Y", ys[2 * k]);
            ASSERT_DOUBLE_EQ(bulk[k], p.value()) << f << " at " << k;
        }
    }
}

TEST(Parser, BulkEvaluationMayWriteOverItsInput) {
    Parser p;
    ASSERT_TRUE(p.setExpression("V*V+1"));
    std::vector<double> v(5000);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<double>(k);
    const Parser::BulkVariable inputs[] = {{"V", v.data()}};
    ASSERT_TRUE(p.evaluateBulk(inputs, v));
    for (std::size_t k = 0; k < v.size(); ++k) ASSERT_EQ(v[k], double(k) * double(k) + 1);
}

TEST(Parser, BulkRandomDrawsForEveryPoint) {
    Parser p;
    ASSERT_TRUE(p.setExpression("RND(1)+X*0"));
    std::vector<double> xs(50000, 1.0), out(xs.size());
    const Parser::BulkVariable inputs[] = {{"X", xs.data()}};
    ASSERT_TRUE(p.evaluateBulk(inputs, out));
    const std::set<double> distinct(out.begin(), out.end());
    EXPECT_GT(distinct.size(), out.size() / 2);
    for (double r : out) ASSERT_TRUE(r >= 0 && r < 1);
}

TEST(Parser, BulkAfterARejectedExpressionGivesZeros) {
    RecordingParser r;
    EXPECT_FALSE(r.p.setExpression("X +1"));
    std::vector<double> xs(10, 3.0), out(10, 9.0);
    const Parser::BulkVariable inputs[] = {{"X", xs.data()}};
    EXPECT_FALSE(r.p.evaluateBulk(inputs, out));
    for (double v : out) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.errors.size(), 1u);
}

// The block versions of the functions (vector maths) agree with the scalar ones within 4 units
// in the last place, and exactly on the special values (NaN, infinities, domain errors).
TEST(Parser, BulkFunctionsAgreeWithTheScalarOnes) {
    const char* functions[] = {"EXP",  "LN",     "LOG",    "LOG2",   "SQRT",  "ABS",  "SQR",
                               "INV",  "SINRAD", "COSRAD", "TANRAD", "SINH",  "COSH", "TANH",
                               "ASIN", "ACOS",   "ATAN",   "ASINH",  "ACOSH", "ATANH"};
    std::vector<double> xs;
    for (int k = -2000; k <= 2000; ++k) xs.push_back(k * 0.0137);
    for (double v : {0.0, -0.0, 1e-310, 700.0, 710.0, -750.0, 1e300, -1.0, 1.0, -744.0, -745.1,
                     -745.2, -745.3, -1e5, -1e300})
        xs.push_back(v);
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) xs.push_back(v);
    for (const char* f : functions) {
        Parser p;
        const std::string text = std::string(f) + "(X)";
        ASSERT_TRUE(p.setExpression(text));
        std::vector<double> bulk(xs.size());
        const Parser::BulkVariable inputs[] = {{"X", xs.data()}};
        ASSERT_TRUE(p.evaluateBulk(inputs, bulk));
        for (std::size_t k = 0; k < xs.size(); ++k) {
            p.setVariable("X", xs[k]);
            const double want = p.value();
            if (std::isnan(want) || std::isinf(want) || want == 0) {
                EXPECT_TRUE(std::isnan(want) ? std::isnan(bulk[k]) : bulk[k] == want)
                    << text << " at " << xs[k] << ": " << bulk[k] << " for " << want;
                continue;
            }
            EXPECT_DOUBLE_EQ(bulk[k], want) << text << " at " << xs[k];
        }
    }
}

// The translation is kept between calls: variables that are not inputs are read at each
// call, and a new expression or a new input is translated again.
TEST(Parser, RepeatedBulkCallsFollowVariablesAndExpressions) {
    Parser p;
    p.setVariable("P", 2);
    ASSERT_TRUE(p.setExpression("-P*X+EXP(-X*0)"));
    std::vector<double> xs(1000), out(xs.size());
    for (std::size_t k = 0; k < xs.size(); ++k) xs[k] = static_cast<double>(k);
    const Parser::BulkVariable inputs[] = {{"X", xs.data()}};
    ASSERT_TRUE(p.evaluateBulk(inputs, out));
    EXPECT_EQ(out[10], -19);
    p.setVariable("P", 3);
    ASSERT_TRUE(p.evaluateBulk(inputs, out));
    EXPECT_EQ(out[10], -29);
    ASSERT_TRUE(p.setExpression("X+P"));
    ASSERT_TRUE(p.evaluateBulk(inputs, out));
    EXPECT_EQ(out[10], 13);
    std::vector<double> ps(xs.size(), 100);
    const Parser::BulkVariable both[] = {{"X", xs.data()}, {"P", ps.data()}};
    ASSERT_TRUE(p.evaluateBulk(both, out));
    EXPECT_EQ(out[10], 110);
    // The signs keep muparser's precedence.
    EXPECT_EQ(p.evaluate("-2^2"), -4);
    EXPECT_EQ(p.evaluate("2^-2"), 0.25);
    EXPECT_EQ(p.evaluate("-(-2)*+3"), 6);
    EXPECT_EQ(p.evaluate("2*-X"), -2 * xs.back());
}
