#include "expression/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace kestrel;

namespace {

// The expression's values and derivatives by A, B and C at every point, from
// evaluateDerivatives.
struct Derivatives {
    bool ok = false;
    std::vector<double> values;
    std::vector<std::vector<double>> by; // by[variable][point]
    std::vector<int> seen;               // how often each block was handed over
};

Derivatives differentiate(Parser& p, const std::vector<Parser::BulkVariable>& inputs,
                          std::size_t count, const std::vector<std::string>& names) {
    std::vector<double*> wrt;
    for (const std::string& n : names) wrt.push_back(p.variableRef(n));
    Derivatives d;
    d.values.assign(count, NAN);
    d.by.assign(names.size(), std::vector<double>(count, NAN));
    d.seen.assign((count + Parser::kDerivativeBlock - 1) / Parser::kDerivativeBlock, 0);
    std::mutex lock;
    d.ok = p.evaluateDerivatives(inputs, wrt, count, [&](const Parser::DerivativeBlock& b) {
        std::lock_guard guard(lock);
        ++d.seen[b.index];
        EXPECT_EQ(b.start, b.index * Parser::kDerivativeBlock);
        for (std::size_t i = 0; i < b.count; ++i) {
            d.values[b.start + i] = b.values[i];
            for (std::size_t k = 0; k < names.size(); ++k)
                d.by[k][b.start + i] = b.derivatives[k][i];
        }
    });
    return d;
}

} // namespace

// Every rule (the operators, the functions with a derivative, the steps), checked against
// central differences of the point-by-point value, on several threads' worth of points.
TEST(Derivatives, AgreeWithDifferencesOfTheValue) {
    const char* formulas[] = {
        "A*exp(-sqr(X-B)/(2*sqr(C)))+C*X",
        "A/(1+sqr((X-B)/C))",
        "A*power(X+200,-B)+(X+151)^C",
        "B*(1+A*X/200)^(-2)-C^3*X+A^2+B^4",
        "2*A*X+3-(-B)*X/7",
        "SINRAD(A*X/300)+COSRAD(B*X/300)+TANRAD(C*X/3000)+COTRAD(1+A/10)",
        "SIN(A*X)*COS(B)+TAN(C*10)+COT(A+30)+SEC(B)+COSEC(C+30)+SECRAD(A/5)+COSECRAD(C)",
        "LN(A*X+200)+LOG(B*X+200)+LOG2(A+B)+SQRT(C*X*X+1)+INV(A+X+200)+ABS(B*X-3)",
        "ATAN(A/(X-B-500))+ASIN(A*0.1)+ACOS(B*0.1)+ACOT(C)+ASINH(A*X)+ACOSH(B+2)+ATANH(C/4)",
        "SINH(A*0.01*X)+COSH(B*0.01)+TANH(C*0.01*X)+COTH(A)+SECH(B)+COSECH(C)",
        "MAX(A*X,B)+MIN(C,B*X)+INTPOWER(A*X/100,3)+LOGN(B+2,A*X+200)",
        "(A*X)MOD(B+7)+(C*X)DIV(B+7)+INT(A*X)*C+SIGN(B-X)+BLANC(A*X)+F(C)",
        "-A*X+(-B)+X",
        "C",
    };
    const std::size_t count = 30001; // threads, and a partial last block
    std::vector<double> xs(count), ys(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
        xs[k] = -149.9 + 0.01 * static_cast<double>(k);
        ys[2 * k] = 1.0 + static_cast<double>(k % 5);
    }
    const std::vector<std::string> names = {"A", "B", "C"};
    const double at[] = {1.3, 0.7, 1.9};
    for (const char* f : formulas) {
        Parser p;
        for (std::size_t k = 0; k < 3; ++k) p.setVariable(names[k], at[k]);
        ASSERT_TRUE(p.setExpression(f)) << f;
        const std::vector<Parser::BulkVariable> inputs = {{"X", xs.data()}, {"Y", ys.data(), 2}};
        const Derivatives d = differentiate(p, inputs, count, names);
        ASSERT_TRUE(d.ok) << f;
        for (int s : d.seen) ASSERT_EQ(s, 1) << f;
        EXPECT_EQ(p.variable("X"), xs[count - 1]);
        std::vector<double> bulk(count);
        ASSERT_TRUE(p.evaluateBulk(inputs, bulk));
        EXPECT_EQ(d.values, bulk) << f;
        for (std::size_t n = 0; n < count; n += 97) {
            p.setVariable("X", xs[n]);
            for (std::size_t k = 0; k < 3; ++k) {
                const double h = 1e-6;
                p.setVariable(names[k], at[k] + h);
                const double up = p.value();
                p.setVariable(names[k], at[k] - h);
                const double down = p.value();
                p.setVariable(names[k], at[k]);
                const double want = (up - down) / (2 * h);
                // Steps (MOD, DIV, INT, SIGN) jump where the differences straddle a step.
                if (!std::isfinite(want) || std::fabs(want) > 1e6) continue;
                EXPECT_NEAR(d.by[k][n], want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << f << " by " << names[k] << " at X = " << xs[n];
            }
        }
    }
}

TEST(Derivatives, OfAVariableTheExpressionDoesNotReadAreZero) {
    Parser p;
    ASSERT_TRUE(p.setExpression("A*X"));
    p.setVariable("A", 2);
    std::vector<double> xs = {1, 2, 3};
    const Derivatives d = differentiate(p, {{"X", xs.data()}}, xs.size(), {"A", "Q"});
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.values, (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(d.by[0], xs);
    EXPECT_EQ(d.by[1], (std::vector<double>{0, 0, 0}));
}

TEST(Derivatives, RefusedForRandomFunctionsAndRejectedExpressions) {
    std::vector<double> xs(10, 1.0);
    for (const char* f : {"A*RND(1)", "RANDOM(A)+X", "SINSQ(A*X)"}) {
        Parser p;
        ASSERT_TRUE(p.setExpression(f)) << f;
        const Derivatives d = differentiate(p, {{"X", xs.data()}}, xs.size(), {"A"});
        EXPECT_FALSE(d.ok) << f;
        EXPECT_EQ(d.seen, std::vector<int>{0}) << f;
    }
    Parser p;
    p.setErrorHandler([](const std::string&) {});
    EXPECT_FALSE(p.setExpression("A*"));
    EXPECT_FALSE(differentiate(p, {{"X", xs.data()}}, xs.size(), {"A"}).ok);
}

// The blocks of a chunk come from one thread, in order: a sink may add them up in place.
TEST(Derivatives, HandTheBlocksOfAChunkFromOneThreadInOrder) {
    Parser p;
    ASSERT_TRUE(p.setExpression("A*exp(-X*B)"));
    const std::size_t count = 200000;
    std::vector<double> xs(count);
    for (std::size_t k = 0; k < count; ++k) xs[k] = 1e-5 * static_cast<double>(k);
    std::vector<double*> wrt = {p.variableRef("A"), p.variableRef("B")};
    const std::size_t blocks = (count + Parser::kDerivativeBlock - 1) / Parser::kDerivativeBlock;
    std::vector<std::thread::id> by(blocks);
    std::vector<long> order(blocks, -1);
    std::mutex lock;
    long next = 0;
    const Parser::BulkVariable inputs[] = {{"X", xs.data()}};
    ASSERT_TRUE(p.evaluateDerivatives(inputs, wrt, count, [&](const Parser::DerivativeBlock& b) {
        std::lock_guard guard(lock);
        by[b.index] = std::this_thread::get_id();
        order[b.index] = next++;
    }));
    for (std::size_t blk = 0; blk < blocks; ++blk) {
        ASSERT_GE(order[blk], 0) << blk;
        if (blk % Parser::kDerivativeChunk == 0) continue;
        EXPECT_EQ(by[blk], by[blk - 1]) << blk;
        EXPECT_GT(order[blk], order[blk - 1]) << blk;
    }
}
