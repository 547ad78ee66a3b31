#include <gtest/gtest.h>

#include <vector>

#include "Platform/UI/Cassowary/Solver.h"

namespace kavrel::platform::ui::cassowary {
namespace {

TEST(SolverTest, EqualitiesAndMultipliersAreSolvedExactly) {
  Solver solver;
  Variable left("left"), width("width"), right("right"), mid("mid");
  solver.addConstraint(left == 10.0);
  solver.addConstraint(width == 80.0);
  solver.addConstraint(Expression(right) == left + width);
  solver.addConstraint(Expression(mid) == (left + right) * 0.5);
  solver.updateVariables();
  EXPECT_DOUBLE_EQ(left.value(), 10);
  EXPECT_DOUBLE_EQ(right.value(), 90);
  EXPECT_DOUBLE_EQ(mid.value(), 50);
}

TEST(SolverTest, InequalitiesBoundAWeakPreference) {
  struct Case {
    double wish;
    double expected;
  };
  for (const Case& c : {Case{50, 50}, Case{-5, 0}, Case{300, 100}}) {
    Solver solver;
    Variable x("x");
    solver.addConstraint(x >= 0.0);
    solver.addConstraint(x <= 100.0);
    solver.addConstraint((x == c.wish) | strength::weak);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), c.expected, 1e-9) << "wish " << c.wish;
  }
}

TEST(SolverTest, TheStrongerOfTwoConflictingPreferencesWins) {
  Solver solver;
  Variable w("w");
  solver.addConstraint((w == 100.0) | strength::medium);
  solver.addConstraint((w == 200.0) | strength::strong);
  solver.addConstraint((w == 300.0) | strength::weak);
  solver.updateVariables();
  EXPECT_DOUBLE_EQ(w.value(), 200);

  // Weights add up: enough medium wishes outweigh one strong one only past the tier factor.
  Solver tally;
  Variable v("v");
  tally.addConstraint((v == 10.0) | strength::create(0, 600, 0));
  tally.addConstraint((v == 20.0) | strength::create(0, 500, 0));
  tally.updateVariables();
  EXPECT_DOUBLE_EQ(v.value(), 10);
}

TEST(SolverTest, AnUnsatisfiableOptionalConstraintIsMetAsFarAsPossible) {
  Solver solver;
  Variable x("x"), y("y");
  solver.addConstraint(x <= 10.0);
  solver.addConstraint(Expression(y) == x + 5.0);
  EXPECT_NO_THROW(solver.addConstraint((y >= 40.0) | strength::strong));
  solver.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 10);
  EXPECT_DOUBLE_EQ(y.value(), 15);
}

TEST(SolverTest, AnUnsatisfiableRequiredConstraintThrowsAndLeavesTheSystemIntact) {
  Solver solver;
  Variable x("x"), y("y");
  solver.addConstraint(x == 10.0);
  solver.addConstraint(Expression(y) >= x + 1.0);
  solver.addConstraint((y == 0.0) | strength::weak);
  const Constraint bad = (Expression(y) <= 5.0);
  EXPECT_THROW(solver.addConstraint(bad), UnsatisfiableConstraint);
  EXPECT_FALSE(solver.hasConstraint(bad));
  EXPECT_THROW(solver.addConstraint(x == 11.0), UnsatisfiableConstraint);
  solver.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 10);
  EXPECT_DOUBLE_EQ(y.value(), 11);
}

TEST(SolverTest, EditVariablesChangeAConstantWithoutRebuilding) {
  Solver solver;
  Variable superWidth("superWidth"), left("left"), width("width");
  solver.addConstraint(left == 20.0);
  solver.addConstraint(Expression(width) == superWidth - 40.0);
  solver.addConstraint(width >= 0.0);
  solver.addEditVariable(superWidth, strength::strong);
  for (double value : {390.0, 844.0, 10.0, 390.0}) {
    solver.suggestValue(superWidth, value);
    solver.updateVariables();
    // The required floor wins over the suggestion when the suggestion would make the width negative.
    EXPECT_DOUBLE_EQ(width.value(), std::max(value - 40, 0.0)) << value;
    EXPECT_DOUBLE_EQ(superWidth.value(), std::max(value, 40.0)) << value;
  }
  EXPECT_THROW(solver.addEditVariable(superWidth, strength::weak), DuplicateEditVariable);
  EXPECT_THROW(solver.addEditVariable(left, strength::required), BadRequiredStrength);
  EXPECT_THROW(solver.suggestValue(left, 1), UnknownEditVariable);
  solver.removeEditVariable(superWidth);
  EXPECT_FALSE(solver.hasEditVariable(superWidth));
}

TEST(SolverTest, RemovingAConstraintReleasesItsEffect) {
  Solver solver;
  Variable x("x");
  const Constraint pin = (x == 42.0);
  const Constraint wish = (x == 7.0) | strength::weak;
  solver.addConstraint(wish);
  solver.addConstraint(pin);
  solver.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 42);
  solver.removeConstraint(pin);
  solver.updateVariables();
  EXPECT_DOUBLE_EQ(x.value(), 7);
  EXPECT_THROW(solver.removeConstraint(pin), UnknownConstraint);
  EXPECT_THROW(solver.addConstraint(wish), DuplicateConstraint);
}

// Removing an optional constraint must take its weight out of the objective exactly, whichever of its
// error symbols is basic at the time (a constraint held down by a required one has a basic error): after
// every removal the solution is the one a fresh solver finds for the constraints left.
TEST(SolverTest, RemovingOptionalConstraintsOfDifferentStrengthsMatchesAFreshSolve) {
  Variable a("a"), b("b");
  struct System {
    const char* name;
    std::vector<Constraint> required;
    std::vector<Constraint> optional;  // weights chosen so that every subset has a single optimum
    std::vector<std::vector<size_t>> removalOrders;
  };
  const System systems[] = {
      {"five wishes on a pair",
       {Expression(b) == a + 10.0, a >= 0.0},
       {(a == 5.0) | strength::weak, (a >= 30.0) | strength::medium, (b <= 20.0) | strength::strong,
        (a == 40.0) | strength::create(0, 2, 0), (b == 100.0) | strength::create(0, 0, 3)},
       {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 3, 1, 4}, {3, 1, 4, 2, 0}, {1, 2, 4, 0, 3}}},
      {"a strong wish held down by a bound",
       {a <= 10.0, a >= -100.0},
       {(a == 40.0) | strength::strong, (a == 0.0) | strength::medium, (a == 7.0) | strength::weak},
       {{0, 1, 2}, {2, 0, 1}, {1, 0, 2}}},
  };
  for (const auto& system : systems) {
    for (const auto& order : system.removalOrders) {
      Solver solver;
      for (const auto& c : system.required) solver.addConstraint(c);
      for (const auto& c : system.optional) solver.addConstraint(c);
      std::vector<bool> kept(system.optional.size(), true);
      for (size_t step = 0; step + 1 < order.size(); ++step) {
        solver.removeConstraint(system.optional[order[step]]);
        kept[order[step]] = false;
        solver.updateVariables();
        const double solved = a.value();

        Solver fresh;
        for (const auto& c : system.required) fresh.addConstraint(c);
        for (size_t i = 0; i < system.optional.size(); ++i) {
          if (kept[i]) fresh.addConstraint(system.optional[i]);
        }
        fresh.updateVariables();
        EXPECT_NEAR(solved, a.value(), 1e-9)
            << system.name << ", order starting " << order[0] << ", after step " << step;
      }
    }
  }
}

// A constant changed in the tableau must give exactly what removing the constraint and adding it with
// the new constant gives (a fresh solver here), and the change is refused, leaving the system as it
// was, where the basis would have to change or another optimum could be reached.
TEST(SolverTest, ChangingAConstantInPlaceMatchesAFreshSolveOrIsRefused) {
  Variable x("x"), y("y"), w("w");
  struct Case {
    const char* name;
    std::vector<Constraint> others;
    Constraint before;
    Constraint after;
    Solver::ConstantChange expected;
  };
  const Case cases[] = {
      {"a required position moves a chain",
       {Expression(y) == x + 8.0, w == 40.0},
       x == 50.0,
       x == 60.0,
       Solver::ConstantChange::Changed},
      {"a size held at its hugging and compression wishes moves",  // zero cost slacks held by a row at 0
       {Expression(y) == x + w, (w <= 80.0) | 32.0, (w >= 80.0) | 32768.0},
       x == 10.0,
       x == 25.0,
       Solver::ConstantChange::Changed},
      {"a wish that pushes against another one grows",  // its error would turn negative: a pivot
       {x == 0.0, (w <= 80.0) | 32.0, Expression(y) == x + w},
       (w >= 80.0) | 32768.0,
       (w >= 95.0) | 32768.0,
       Solver::ConstantChange::NeedsPivot},
      {"a bound with room left tightens",
       {x == 0.0, (w == 80.0) | strength::weak},
       w <= 100.0,
       w <= 90.0,
       Solver::ConstantChange::Changed},
      {"a wish held down by a bound moves",
       {x == 0.0, w <= 10.0},
       (w == 40.0) | strength::strong,
       (w == 50.0) | strength::strong,
       Solver::ConstantChange::Changed},
      {"a bound that must push the solution",
       {x == 0.0, (w == 80.0) | strength::weak},
       w <= 100.0,
       w <= 70.0,
       Solver::ConstantChange::NeedsPivot},
      {"an ambiguous split",
       {x >= 0.0, y >= 0.0},
       Expression(x) + y == 100.0,
       Expression(x) + y == 120.0,
       Solver::ConstantChange::Ambiguous},
      {"a free variable",
       {Expression(y) == x + w, w == 40.0},
       y >= 10.0,
       y >= 20.0,
       Solver::ConstantChange::Ambiguous},
  };
  for (const auto& c : cases) {
    Solver solver;
    for (const auto& o : c.others) solver.addConstraint(o);
    solver.addConstraint(c.before);
    solver.updateVariables();
    const double was[] = {x.value(), y.value(), w.value()};
    const auto change = solver.changeConstant(c.before, c.after.expression().constant);
    EXPECT_EQ(change, c.expected) << c.name;
    solver.updateVariables();
    if (change != Solver::ConstantChange::Changed) {
      EXPECT_EQ(x.value(), was[0]) << c.name;
      EXPECT_EQ(y.value(), was[1]) << c.name;
      EXPECT_EQ(w.value(), was[2]) << c.name;
      solver.removeConstraint(c.before);
      solver.addConstraint(c.after);
      solver.updateVariables();
    }
    const double solved[] = {x.value(), y.value(), w.value()};
    Solver fresh;
    for (const auto& o : c.others) fresh.addConstraint(o);
    fresh.addConstraint(c.after);
    fresh.updateVariables();
    EXPECT_EQ(solved[0], x.value()) << c.name;
    EXPECT_EQ(solved[1], y.value()) << c.name;
    EXPECT_EQ(solved[2], w.value()) << c.name;
  }
  Solver solver;
  EXPECT_THROW(solver.changeConstant(x == 1.0, 2.0), UnknownConstraint);
}

TEST(SolverTest, AChainOfLayoutEquationsMatchesTheHandComputedFrames) {
  // Three boxes in a row inside 300 points with 10-point gaps: equal widths, outer margins 20.
  Solver solver;
  Variable l[3], w[3];
  solver.addConstraint(l[0] == 20.0);
  for (int i = 1; i < 3; ++i) {
    solver.addConstraint(Expression(l[i]) == l[i - 1] + w[i - 1] + 10.0);
    solver.addConstraint(Expression(w[i]) == w[0]);
  }
  solver.addConstraint(l[2] + w[2] == 280.0);
  solver.updateVariables();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(w[i].value(), 80, 1e-9);
    EXPECT_NEAR(l[i].value(), 20 + 90 * i, 1e-9);
  }
  EXPECT_NE(solver.dump().find("Objective"), std::string::npos);
}

}  // namespace
}  // namespace kavrel::platform::ui::cassowary
