# SPDX-License-Identifier: GPL-3.0-or-later
# Entry points on a fresh Debian 12 or 13 machine, as root:
#   make run        installs what building and running need (not the test bed), builds,
#                   installs the package and starts Quellmar as the desktop user (a
#                   demonstration on a virtual desktop where there is none)
#   make test       installs everything, builds and runs every test (the package's too), then
#                   again under ASan+UBSan those where memory errors can live (label "memory")
#   make test-debian13  (CI, on a Debian host) builds and tests in a Debian 13 root made with
#                   debootstrap, and installs the package built there into a clean one
#   make package    builds the Debian package (build/quellmar_<version>_<arch>.deb)
#   make test-package-install  installs that package with apt into a clean root of this host's
#                   Debian release (debootstrap), starts it, purges it and checks nothing is left
#   make install    installs into CMAKE_INSTALL_PREFIX (/usr/local unless CMAKE_FLAGS says else)
#   make uninstall  removes what `make run` or `make install` put on this system
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=
# What install-deps.sh installs (build, run, demo, test) and whether tests and benchmarks are
# built; `make run` needs neither the test bed nor the tests.
DEPS ?= test
TESTING ?= ON

.PHONY: deps configure build package install uninstall run test test-plain test-asan \
  test-debian13 test-package-install format clean

deps:
	bash scripts/install-deps.sh $(DEPS)

# The developer build: warnings are errors, tests and benchmarks are required.
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLMAR_DEVELOPER=ON \
	  -DBUILD_TESTING=$(TESTING) -DQUELLMAR_BUILD_BENCHMARKS=$(TESTING) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

package: build
	cmake --build $(BUILD) --target package

install: build
	cmake --install $(BUILD)

uninstall:
	bash scripts/uninstall.sh $(BUILD)

run: DEPS = run
run: TESTING = OFF
run: package
	bash scripts/run.sh $(BUILD)

test-plain: build
	cd $(BUILD) && bash $(CURDIR)/scripts/ctest-until-pass.sh --output-on-failure -j $(JOBS) \
	  --timeout 600

# The sanitizer pass covers the tests labelled "memory": the core, the services on the buses
# (polkit, logind, notifications, Quellmar's own interface), the shells' bridges and the
# catalogue, built alone. The desktop suites run once, in test-plain.
ASAN_TARGETS ?= core_tests catalog_tests polkit_tests login_tests notification_tests \
  notification_identity_tests runtime_bus_tests kwin_bridge_tests gnome_backend_tests
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELLMAR_DEVELOPER=ON \
	  -DQUELLMAR_SANITIZE=ON -DQUELLMAR_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(ASAN_TARGETS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  bash $(CURDIR)/scripts/ctest-until-pass.sh --output-on-failure -j $(JOBS) --timeout 900 \
	  --no-tests=error --label-regex memory --label-exclude once

test: test-plain test-asan

test-debian13:
	bash scripts/test-debian13.sh

test-package-install: package
	bash scripts/test-package-install.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
