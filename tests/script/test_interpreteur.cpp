#include "common/errors.h"
#include "common/numbers.h"
#include "scripttestsupport.h"
#include "store/demo.h"
#include "store/lists.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace kestrel;
using kestrel::test::ScriptFixture;

namespace {

class ExecutorTest : public ::testing::Test, public ScriptFixture {};

// ---- conditions, jumps and assignments -------------------------------------------------

struct ProgramCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, double>> expected;
};

TEST_F(ExecutorTest, ProgramsRunToTheirEndWithTheExpectedVariables) {
    const ProgramCase cases[] = {
        {"a true condition jumps to the label's line, whose statement runs",
         {"x=5;", "if x>=5 then LB;", "y=100;", "LB:z=1;"},
         {{"Y", 0}, {"Z", 1}}},
        {"the right side of a condition is taken as a whole",
         {"x=5;", "if x>=5+1 then LB;", "y=100;", "LB:z=1;"},
         {{"Y", 100}, {"Z", 1}}},
        {"a false condition skips the rest of its line",
         {"x=1;", "y=0;", "if x>1 then y=7;"},
         {{"Y", 0}}},
        {"the text after then runs as a statement", {"a=1;", "if a>0 then a=a+1;"}, {{"A", 2}}},
        {"nested conditions",
         {"a=1;", "b=1;", "c=0;", "if a>0 then if b>0 then LC;", "c=5;", "LC:d=2;"},
         {{"C", 0}, {"D", 2}}},
        {"goto jumps, in any letter case", {"goto Lc;", "y=9;", "LC:z=3;"}, {{"Y", 0}, {"Z", 3}}},
        {"goto an undefined label or a non-label goes on with the next line",
         {"y=0;", "goto LQ;", "y=y+1;", "goto XY;", "y=y+1;"},
         {{"Y", 2}}},
        {"a label on line 0 is a real jump target", {"LA:n=n+1;", "if n<3 then LA;"}, {{"N", 3}}},
        {"text after the first ; is a comment, so only x is assigned",
         {"y=0;", "x=1;y=2;"},
         {{"X", 1}, {"Y", 0}}},
        {"empty lines and lines with one character before ; are skipped",
         {"", ";", "a;", ";comment", "q=4;"},
         {{"Q", 4}}},
        {"a loop counts with a label and a condition",
         {"i=0;", "s=0;", "LD:i=i+1;", "s=s+i;", "if i<10 then LD;"},
         {{"S", 55}}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* v : {"A", "B", "C", "D", "N", "Q", "S", "X", "Y", "Z"})
            it.parser().setVariable(v, 0);
        const RunOutcome outcome = run(c.lines);
        EXPECT_TRUE(outcome.ended) << outcome.message;
        for (const auto& [name, value] : c.expected) EXPECT_DOUBLE_EQ(var(name), value) << name;
    }
}

TEST_F(ExecutorTest, ComparisonOperatorsAreTriedInTheirOrder) {
    const std::pair<const char*, bool> cases[] = {
        {"a>=3", true},  {"a>=4", false}, {"a<>2", true}, {"a<>3", false},   {"a<=3", true},
        {"a<=2", false}, {"a=3", true},   {"a=2", false}, {"a<4", true},     {"a<3", false},
        {"a>2", true},   {"a>3", false},  {"a", false},   {"a+1>=2*2", true}};
    it.parser().setVariable("a", 3);
    for (const auto& [condition, holds] : cases) {
        SCOPED_TRACE(condition);
        it.parser().setVariable("z", 0);
        EXPECT_EQ(it.executeLine(std::string("if ") + condition + " then z=1;", 0), 1);
        EXPECT_EQ(var("z"), holds ? 1 : 0);
    }
}

TEST_F(ExecutorTest, LineFailuresRaiseTheirMessagesAndStopTheTimer) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"x = 5;"}, "variable non valide à la ligne 0:x = 5;"},
        {{"y=1;", "z=2;", "1x=3;"}, "variable non valide à la ligne 2:1x=3;"},
        {{"=3;"}, "variable non valide à la ligne 0:=3;"},
        {{"y=1;", "LA:;"}, "fonction non valide à la ligne 1:;"},
        {{"if x>1 LA;"}, "if sans then0:if x>1 LA;"},
        {{"nosuchcommand[1];"}, "fonction non valide à la ligne 0:nosuchcommand[1];"},
        {{"LB:nosuch;"}, "fonction non valide à la ligne 0:nosuch;"},
    };
    for (const auto& [lines, message] : cases) {
        SCOPED_TRACE(message);
        const RunOutcome outcome = run(lines);
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(outcome.message, message);
        EXPECT_FALSE(host.timerActive());
        EXPECT_EQ(it.enCours, 1);
        // Suspended on the failing line.
        EXPECT_EQ(it.ligneCourante, static_cast<int>(lines.size()) - 1);
    }
}

TEST_F(ExecutorTest, CommandBoxLinesReportLineOne) {
    try {
        it.executeLine("x = 5;", 1);
        FAIL() << "no error";
    } catch (const EvarError& e) {
        EXPECT_STREQ(e.what(), "variable non valide à la ligne 1:x = 5;");
    }
}

TEST_F(ExecutorTest, NamesWithoutAHandlerFailLikeUnknownNames) {
    it.commandes = CommandTable(); // every name known, none bound
    ASSERT_FALSE(it.commandes.isBound("clearspectre"));
    EXPECT_THROW(it.executeLine("clearspectre[C1H];", 0), EvarError);
    it.commandes.bind({"clearspectre"}, [](Interpreteur&) {});
    EXPECT_EQ(it.executeLine("ClearSpectre[C1H];", 4), 5);
    EXPECT_THROW(it.commandes.bind({"notacommand"}, [](Interpreteur&) {}), std::logic_error);
}

// ---- run states --------------------------------------------------------------------------

TEST_F(ExecutorTest, ContinueRerunsAFailedLineAndGoesOnAfterAParseError) {
    it.lignes = {"n=n+1;", "w=undefinedname;", "x = 1;", "m=1;"};
    it.prepareProgram();
    it.startRun();
    it.step();
    EXPECT_EQ(var("n"), 1);
    it.step(); // parser error: the assignment stores 0, the run waits before line 2
    EXPECT_FALSE(host.parseError.empty());
    EXPECT_FALSE(host.timerActive());
    EXPECT_EQ(it.ligneCourante, 2);
    EXPECT_EQ(var("w"), 0);
    it.continueRun();
    EXPECT_THROW(it.step(), EvarError);
    EXPECT_EQ(it.ligneCourante, 2);
    it.continueRun();
    EXPECT_THROW(it.step(), EvarError); // the failed line runs again
    it.programme[2] = "k=3;";
    it.continueRun();
    it.step();
    EXPECT_EQ(var("k"), 3);
    EXPECT_EQ(var("n"), 1);
}

TEST_F(ExecutorTest, TheRunEndsOnTheTickAfterItsLastLine) {
    it.lignes = {";", ";", "x=1;"};
    it.prepareProgram();
    it.startRun();
    EXPECT_EQ(host.caption, "");
    it.step(); // empty lines are skipped within the tick
    EXPECT_EQ(var("x"), 1);
    EXPECT_EQ(host.caption, "séq : x=1;");
    EXPECT_EQ(it.enCours, 1);
    it.step();
    EXPECT_EQ(it.enCours, 0);
    EXPECT_FALSE(host.timerActive());
    EXPECT_EQ(host.caption, "pas de séquence en cours");
    // Continue after the end ends it again at once.
    it.continueRun();
    it.step();
    EXPECT_EQ(it.enCours, 0);
}

TEST_F(ExecutorTest, ContinueDuringAnEventProcessingCommandStartsNoLine) {
    // A long command that stops the timer, lets the window handle events (where the user
    // presses Continue and the timer ticks) and restarts the timer.
    struct PumpingHost : HeadlessHost {
        Interpreteur* it = nullptr;
        int pumped = 0;
        void processEvents() override {
            if (++pumped > 1) return;
            it->continueRun();
            it->step();
            it->executeLine("inbox=1;", 1); // a line typed in the command box meanwhile
        }
    } pumping;
    Interpreteur interp(ws, pumping);
    pumping.it = &interp;
    std::string seenFirst;
    int entered = 0;
    interp.commandes.bind({"delay"}, [&](Interpreteur& i) {
        ++entered;
        i.host().stopTimer();
        i.host().processEvents();
        seenFirst = i.argtxt[1];
        i.host().startTimer();
    });
    interp.lignes = {"delay[\"wait\"];", "n=n+1;"};
    interp.prepareProgram();
    interp.startRun();
    interp.step();
    EXPECT_EQ(entered, 1); // the tick inside the delay ran no line, not even the delay again
    EXPECT_EQ(interp.parser().variable("n"), 0); // no second line started inside the delay
    EXPECT_EQ(interp.parser().variable("inbox"), 1);
    EXPECT_EQ(seenFirst, "wait"); // the command box line did not take its arguments
    EXPECT_EQ(interp.ligneCourante, 1);
    interp.step();
    EXPECT_EQ(interp.parser().variable("n"), 1);
}

// ---- arguments ---------------------------------------------------------------------------

struct ArgumentCase {
    const char* line;
    std::vector<std::string> texts; // slots 1..n; the rest must be empty
    bool parseError = false;
    const char* ignored = ""; // the text past the tenth argument
};

TEST_F(ExecutorTest, ArgumentsAreDecodedIntoTheirSlots) {
    fillDemo1D(ws.liste1D);
    const ArgumentCase cases[] = {
        {"Module[\"a\" ,\"b\"];", {"a"}},
        {"Module[\"a\",\"b\"];", {"a", "b"}},
        {"Module[\"a\", \"b\"];", {"a", "0"}, true},
        {"Module[\"a,b\",c1h];", {"a,b", "c1h"}},
        {"Module[\"open;", {"open"}},
        {"Module[C1H,0,10,];", {"C1H", "0", "10", "0"}},
        {"Module[C1H,PH,\"c\"];", {"C1H", "PH", "c"}},
        {"Module[C1H,PH,cc];", {"C1H", "PH", "0"}, true},
        {"Module[1,2,3,4,5,6,7,8,9,10,11,12];",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         false,
         "11,12"},
        {"Module[1,2,3,4,5,6,7,8,9,\"10\",\"a,b\",c];",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         false,
         "\"a,b\",c"},
        {"Module[1,2,3,4,5,6,7,8,9,10,];", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"Module[2.5,1/4,1e20,3*4] trailing;", {"2.5", "0.25", "1E20", "12"}},
        {"Module[];", {}},
        {"Module;", {}},
        {"Module[,];", {"0", "0"}},
    };
    std::array<std::string, 11> seen;
    std::array<long double, 11> seenNum{};
    std::string seenIgnored;
    it.commandes.bind({"Module"}, [&](Interpreteur& i) {
        seen = i.argtxt;
        seenNum = i.argnum;
        seenIgnored = i.ignoredArguments;
    });
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.line);
        host.parseError.clear();
        it.executeLine(c.line, 0);
        for (int slot = 1; slot <= 10; ++slot) {
            const std::string want =
                slot <= static_cast<int>(c.texts.size()) ? c.texts[slot - 1] : "";
            EXPECT_EQ(seen[slot], want) << "slot " << slot;
        }
        EXPECT_EQ(!host.parseError.empty(), c.parseError) << host.parseError;
        EXPECT_EQ(seenIgnored, c.ignored);
    }
    it.executeLine("Module[2.5,\"7\",C1H];", 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(seenNum[1]), 2.5);
    EXPECT_EQ(seenNum[2], 0); // quoted: text only
    EXPECT_EQ(seenNum[3], 0); // a spectrum name keeps its text and 0

    ws.decimalSeparator = ',';
    it.executeLine("Module[2.5];", 0);
    EXPECT_EQ(seen[1], "2,5");
}

TEST_F(ExecutorTest, SetstringRegistersAndDollarReadsTheText) {
    const RunOutcome outcome = run({"n=12;", "Setstring[@f,\"run\",n,\".spe\"];",
                                    "addcomment[\"file \",f$];", "addcomment[g$,\"|\",f];"});
    ASSERT_TRUE(outcome.ended) << outcome.message;
    ASSERT_NE(it.findRegistered("F"), nullptr);
    EXPECT_EQ(it.findRegistered("f")->texte, "run12.spe");
    EXPECT_EQ(var("f"), 0);
    // g is not registered: "g$" stays as written; bare f is its numeric value.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"file run12.spe", "g$|0"}));
}

TEST_F(ExecutorTest, RegisteringResetsTheVariableAndKeepsTheEntryAcrossRuns) {
    it.parser().setVariable("t", 7);
    ASSERT_TRUE(run({"Setstring[@t,\"abc\"];"}).ended);
    EXPECT_EQ(var("t"), 0);
    ASSERT_TRUE(run({"t=4;", "Setstring[@t,t$,\"d\"];"}).ended);
    EXPECT_EQ(var("t"), 4); // already registered: not reset again
    EXPECT_EQ(it.findRegistered("t")->texte, "abcd");
    EXPECT_EQ(it.registeredNames().size(), 1u);
}

TEST_F(ExecutorTest, HashReadsArrayElementsAndRefusesIndicesOutsideTheArray) {
    it.registerVariable("tb").tab = {0, 0, 10, 20};
    std::string got;
    long double num = 0;
    it.commandes.bind({"Module"}, [&](Interpreteur& i) {
        got = i.argtxt[1];
        num = i.argnum[1];
    });
    const std::pair<const char*, const char*> reads[] = {{"Module[tb#3];", "20"},
                                                         {"Module[tb#1+1];", "10"},
                                                         {"Module[tb#2.5];", "10"},
                                                         {"Module[nt#3];", "nt#3"}};
    for (const auto& [line, text] : reads) {
        SCOPED_TRACE(line);
        it.executeLine(line, 0);
        EXPECT_EQ(got, text);
    }
    it.executeLine("Module[tb#3];", 0);
    EXPECT_EQ(num, 20);
    for (const char* line : {"Module[tb#4];", "Module[tb#-1];", "Module[tb#3.5];"}) {
        SCOPED_TRACE(line);
        try {
            it.executeLine(line, 6);
            FAIL() << "no error";
        } catch (const EvarError& e) {
            EXPECT_NE(std::string(e.what()).find("hors du tableau tb"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("à la ligne 6:" + std::string(line)),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(ExecutorTest, TheRegistryRefusesA202ndName) {
    for (int i = 0; i < Interpreteur::kRegistry; ++i) it.registerVariable("v" + std::to_string(i));
    try {
        it.executeLine("Setstring[@extra,\"x\"];", 3);
        FAIL() << "no error";
    } catch (const EvarError& e) {
        EXPECT_NE(std::string(e.what()).find("registre des variables plein"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("à la ligne 3:"), std::string::npos);
    }
    EXPECT_EQ(it.findRegistered("extra"), nullptr);
    // Names already registered still work.
    EXPECT_EQ(it.executeLine("Setstring[@v7,\"x\"];", 0), 1);
    EXPECT_EQ(it.findRegistered("v7")->texte, "x");
}

// ---- includes ----------------------------------------------------------------------------

TEST_F(ExecutorTest, IncludesAreExpandedAndNormalisedAtEveryDepth) {
    writeSequence("sub", "inc=sub2;\r\nw=1;comment\r\n");
    writeSequence("sub2", "y=3;\nLE:z=1\n");
    it.lignes = {"a=1;", "inc=sub;", "goto LE;"};
    it.prepareProgram();
    EXPECT_EQ(it.programme,
              (std::vector<std::string>{"a=1;", "y=3;", "LE:z=1;", "w=1;", "goto LE;"}));
    EXPECT_TRUE(it.labelDefined[4]);
    EXPECT_EQ(it.etiquettes[4], 2);
    // "inc=" is case-sensitive: "INC=sub;" is an ordinary line.
    it.lignes = {"INC=sub;"};
    it.prepareProgram();
    EXPECT_EQ(it.programme, std::vector<std::string>{"INC=sub;"});
}

TEST_F(ExecutorTest, IncludeCyclesAreReportedWithTheirChain) {
    writeSequence("a", "x=1;\ninc=b;\n");
    writeSequence("b", "inc=a;\n");
    writeSequence("self", "inc=self;\n");
    const std::pair<const char*, const char*> cases[] = {
        {"inc=a;", "inclusion en boucle : a.seq -> b.seq -> a.seq"},
        {"inc=self;", "inclusion en boucle : self.seq -> self.seq"}};
    for (const auto& [line, message] : cases) {
        it.lignes = {"q=1;", line};
        it.programme = {"old;"};
        try {
            it.prepareProgram();
            FAIL() << "no error";
        } catch (const EvarError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_EQ(it.programme, std::vector<std::string>{"old;"});
    }
    // The same file included twice side by side is no cycle.
    writeSequence("twice", "inc=leaf;\ninc=leaf;\n");
    writeSequence("leaf", "k=k+1;\n");
    ASSERT_TRUE(run({"k=0;", "inc=twice;"}).ended);
    EXPECT_EQ(var("k"), 2);
}

// Each file including the next twice doubles the program at every step; preparation stops
// at its limit of lines, naming the includes that crossed it.
TEST_F(ExecutorTest, AProgramLongerThanItsLimitIsRefused) {
    for (int k = 0; k < 10; ++k)
        writeSequence("d" + std::to_string(k),
                      "inc=d" + std::to_string(k + 1) + ";\ninc=d" + std::to_string(k + 1) + ";\n");
    writeSequence("d10", "x=x+1;\n");
    // The second half of d0, its second d1, is what passes 1024.
    const std::string chain = " en incluant d0.seq -> d1.seq";
    struct Case {
        std::size_t limit;
        std::string error; // empty: accepted
    };
    for (const Case& c : {Case{1026, ""}, Case{1025, "programme trop long : plus de 1025 lignes"},
                          Case{1024, "programme trop long : plus de 1024 lignes" + chain}}) {
        it.lignes = {"x=0;", "inc=d0;", "y=1;"};
        it.maxProgramLines = c.limit;
        it.programme = {"old;"};
        try {
            it.prepareProgram();
            EXPECT_EQ(c.error, "") << c.limit;
            EXPECT_EQ(it.programme.size(), 1026u);
        } catch (const EvarError& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(it.programme, std::vector<std::string>{"old;"});
        }
    }
}

TEST_F(ExecutorTest, AnIncludeThatIsNoFileIsRefusedNamingIt) {
    // A folder would read as an empty sequence and a named pipe without a writer would
    // wait for ever; both are refused at once, as is a missing file.
    std::filesystem::create_directories(sequences + "folder.seq");
    ASSERT_EQ(mkfifo((sequences + "pipe.seq").c_str(), 0600), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"absent", "No such file or directory"},
        {"folder", "is a folder, not a sequence file"},
        {"pipe", "is a named pipe, not a sequence file"}};
    for (const auto& [name, reason] : cases) {
        it.lignes = {"q=1;", std::string("inc=") + name + ";"};
        it.programme = {"old;"};
        try {
            it.prepareProgram();
            ADD_FAILURE() << name << ": no error";
        } catch (const IoError& e) {
            EXPECT_EQ(e.path(), sequences + name + ".seq");
            EXPECT_EQ(e.reason(), reason);
        }
        EXPECT_EQ(it.programme, std::vector<std::string>{"old;"});
    }
}

} // namespace
