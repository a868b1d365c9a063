// Early return on an error Result inside functions and coroutines that return a Result.
#pragma once

#define PELMORAN_CONCAT_INNER(a, b) a##b
#define PELMORAN_CONCAT(a, b) PELMORAN_CONCAT_INNER(a, b)

// PELMORAN_TRY(auto value, expr): declares `value` from a successful expr, else returns its error.
#define PELMORAN_TRY(decl, expr) PELMORAN_TRY_IMPL(PELMORAN_CONCAT(try_result_, __LINE__), decl, expr)
#define PELMORAN_TRY_IMPL(tmp, decl, expr)           \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()

// PELMORAN_CO_TRY(auto value, expr): the same inside a coroutine returning a Task of a Result;
// expr may itself be a co_await.
#define PELMORAN_CO_TRY(decl, expr) PELMORAN_CO_TRY_IMPL(PELMORAN_CONCAT(co_try_result_, __LINE__), decl, expr)
#define PELMORAN_CO_TRY_IMPL(tmp, decl, expr)           \
  auto tmp = (expr);                                    \
  if (!tmp.ok()) co_return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
