/*
 * Forwards every Solver call to a SolverImpl owned through a unique pointer, so the public header
 * needs only a forward declaration. Results and exceptions pass through unchanged.
 */
#include "Platform/UI/Cassowary/Solver.h"

#include "Platform/UI/Cassowary/SolverImpl.h"

namespace kavrel::platform::ui::cassowary {

Solver::Solver() : impl_(std::make_unique<SolverImpl>()) {}
// Defaulted here, where SolverImpl is a complete type, because unique_ptr must see the complete
// type to delete it. The move operations are defaulted here for the same reason.
Solver::~Solver() = default;
Solver::Solver(Solver&&) noexcept = default;
Solver& Solver::operator=(Solver&&) noexcept = default;

void Solver::addConstraint(const Constraint& constraint) { impl_->addConstraint(constraint); }
void Solver::removeConstraint(const Constraint& constraint) { impl_->removeConstraint(constraint); }
bool Solver::hasConstraint(const Constraint& constraint) const { return impl_->hasConstraint(constraint); }
Solver::ConstantChange Solver::changeConstant(const Constraint& constraint, double constant) {
  return impl_->changeConstant(constraint, constant);
}
void Solver::addEditVariable(const Variable& variable, double strength) {
  impl_->addEditVariable(variable, strength);
}
void Solver::removeEditVariable(const Variable& variable) { impl_->removeEditVariable(variable); }
bool Solver::hasEditVariable(const Variable& variable) const { return impl_->hasEditVariable(variable); }
void Solver::suggestValue(const Variable& variable, double value) { impl_->suggestValue(variable, value); }
void Solver::updateVariables() { impl_->updateVariables(); }
void Solver::reset() { impl_->reset(); }
std::string Solver::dump() const { return impl_->dump(); }

}  // namespace kavrel::platform::ui::cassowary
