#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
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

// Two equal required widths: the second repeats the first, so its row is redundant. Moving either
// one's constant makes them contradict each other, whichever way it moves: the change can't be made in
// place, and removing and adding reports the conflict and keeps the other width, as a fresh solver
// holding it does.
TEST(SolverTest, MovingOneOfTwoEqualRequiredWidthsConflictsInEitherDirection) {
  for (const double target : {80.0, 120.0}) {
    Solver solver;
    Variable w("w");
    const Constraint wish = (w == 50.0) | strength::weak;
    const Constraint first = (w == 100.0);
    const Constraint second = (w == 100.0);
    solver.addConstraint(wish);
    solver.addConstraint(first);
    solver.addConstraint(second);
    EXPECT_NE(solver.changeConstant(first, -target), Solver::ConstantChange::Changed) << target;
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(w.value(), 100) << target;

    solver.removeConstraint(first);
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(w.value(), 100) << target << ": the second width must still hold";
    EXPECT_THROW(solver.addConstraint(w == target), UnsatisfiableConstraint) << target;
    solver.updateVariables();
    Solver fresh;
    fresh.addConstraint(wish);
    fresh.addConstraint(second);
    const double solved = w.value();
    fresh.updateVariables();
    EXPECT_DOUBLE_EQ(solved, w.value()) << target;
  }
}

// Random systems in the shapes layouts make, and random constant changes made the way the layout
// engine makes them: in place when the solver takes the change, else by removing and adding. After
// each change the solution must be the one a fresh solver finds for the same constraints in the same
// order, and a conflict must be reported exactly when the fresh solver reports one.
struct RandomEditRun {
  int inPlace = 0;
  int removedAndAdded = 0;
  int conflicts = 0;
  std::string failure;  // the first disagreement, empty when there is none
};

RandomEditRun replayRandomEdits(uint32_t seed, bool tryInPlace) {
  std::mt19937 engine(seed);
  // Raw engine output, so that a seed builds the same system with every standard library.
  auto below = [&](int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); };
  auto position = [&] { return 10.0 * below(16) - 30.0; };
  auto tier = [&] {
    const double f = 1 + below(999);
    const int t = below(3);
    return t == 0   ? strength::create(f, 0, 0)
           : t == 1 ? strength::create(0, f, 0)
                    : strength::create(0, 0, f);
  };

  const int count = 3 + below(3);
  std::vector<Variable> v(count);
  std::vector<Constraint> constraints;
  // A faint wish per variable, their weights apart, so that every system has a single optimum.
  for (int i = 0; i < count; ++i) {
    constraints.push_back((v[i] == position()) | (1e-3 * std::pow(2.0, below(100000) / 100000.0)));
  }
  const int more = 3 + below(6);
  for (int k = 0; k < more; ++k) {
    const int a = below(count);
    const int b = (a + 1 + below(count - 1)) % count;
    const double multiplier = below(4) == 0 ? 0.5 : below(4) == 0 ? 2.0 : 1.0;
    switch (below(7)) {
      case 0:
        constraints.push_back(v[a] == position());
        break;
      case 1:
        constraints.push_back(Expression(v[a]) == v[b] * multiplier + position());
        break;
      case 2:
        constraints.push_back(below(2) != 0 ? v[a] >= position() : v[a] <= position());
        break;
      case 3:
        constraints.push_back(Expression(v[a]) + v[b] * multiplier <= 200.0);
        break;
      case 4:
        constraints.push_back((v[a] == position()) | tier());
        break;
      case 5:
        constraints.push_back(Constraint(
            Expression(v[a]) - v[b] * multiplier + position(),
            below(2) != 0 ? RelationalOperator::GreaterOrEqual : RelationalOperator::LessOrEqual, tier()));
        break;
      default: {
        // The same required equation once more: a redundant row.
        std::vector<size_t> equations;
        for (size_t i = 0; i < constraints.size(); ++i) {
          if (constraints[i].op() == RelationalOperator::Equal &&
              constraints[i].strength() >= strength::required)
            equations.push_back(i);
        }
        if (!equations.empty()) {
          const Constraint& c = constraints[equations[below(static_cast<int>(equations.size()))]];
          constraints.push_back(Constraint(c.expression(), c.op(), c.strength()));
        }
        break;
      }
    }
  }

  RandomEditRun run;
  auto fail = [&](int step, const std::string& what) {
    run.failure = "seed " + std::to_string(seed) + ", change " + std::to_string(step) + ": " + what;
  };
  try {
    // The system starts without conflicts: what conflicts is left out.
    Solver solver;
    std::vector<Constraint> held;
    for (const auto& c : constraints) {
      try {
        solver.addConstraint(c);
        held.push_back(c);
      } catch (const UnsatisfiableConstraint&) {
      }
    }
    std::vector<double> constants;
    for (const auto& c : held) constants.push_back(c.expression().constant);
    auto withConstant = [&](size_t i, double constant) {
      return Constraint(Expression(held[i].expression().terms, constant), held[i].op(), held[i].strength());
    };
    for (int step = 0; step < 12; ++step) {
      const size_t i = below(static_cast<int>(held.size()));
      const double constant = constants[i] + 10.0 * (below(9) - 4) + (below(3) == 0 ? 5.0 : 0.0);
      bool conflict = false;
      if (tryInPlace && solver.changeConstant(held[i], constant) == Solver::ConstantChange::Changed) {
        ++run.inPlace;
      } else {
        ++run.removedAndAdded;
        solver.removeConstraint(held[i]);
        held[i] = withConstant(i, constant);
        try {
          solver.addConstraint(held[i]);
        } catch (const UnsatisfiableConstraint&) {
          conflict = true;
        }
      }
      constants[i] = constant;

      Solver fresh;
      bool freshConflict = false;
      for (size_t j = 0; j < held.size(); ++j) {
        try {
          fresh.addConstraint(withConstant(j, constants[j]));
        } catch (const UnsatisfiableConstraint&) {
          freshConflict = true;
        }
      }
      if (conflict != freshConflict) {
        fail(step,
             std::string("a conflict reported ") + (conflict ? "only by the edited solver" : "only afresh"));
        return run;
      }
      if (conflict) {
        ++run.conflicts;
        return run;  // the layout engine solves afresh after a conflict
      }
      solver.updateVariables();
      std::vector<double> solved;
      for (const auto& x : v) solved.push_back(x.value());
      fresh.updateVariables();
      for (int k = 0; k < count; ++k) {
        if (std::fabs(solved[k] - v[k].value()) > 1e-6 * (1 + std::fabs(v[k].value()))) {
          fail(step, "variable " + std::to_string(k) + " is " + std::to_string(solved[k]) + ", afresh " +
                         std::to_string(v[k].value()));
          return run;
        }
      }
    }
  } catch (const SolverError& e) {
    run.failure = "seed " + std::to_string(seed) + ": " + e.what();
  }
  return run;
}

TEST(SolverTest, RandomConstantChangesMatchAFreshSolve) {
  RandomEditRun total;
  for (uint32_t seed = 0; seed < 100; ++seed) {
    for (const bool tryInPlace : {true, false}) {
      const RandomEditRun run = replayRandomEdits(seed, tryInPlace);
      EXPECT_EQ(run.failure, "") << (tryInPlace ? "in place" : "removing and adding");
      total.inPlace += run.inPlace;
      total.removedAndAdded += run.removedAndAdded;
      total.conflicts += run.conflicts;
    }
  }
  // The runs took every path.
  EXPECT_GT(total.inPlace, 500);
  EXPECT_GT(total.removedAndAdded, 500);
  EXPECT_GT(total.conflicts, 20);
}

// Removing a constraint left rounding noise of its other error symbol in the objective, and the next
// optimisation failed with "the objective is unbounded".
TEST(SolverTest, ASystemWhoseRemovalFoundTheObjectiveUnboundedSolves) {
  const RandomEditRun run = replayRandomEdits(9, false);
  EXPECT_EQ(run.failure, "");
  EXPECT_GT(run.removedAndAdded, 0);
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
