# The two commands of the README. Each does all its own set-up.
#   make serve   build and serve both programs through lighttpd on 127.0.0.1
#                (MODE=fastcgi: Talvinor as a FastCGI application)
#   make test    build and run every test, normally and under ASan + UBSan
#   make load    the load-and-fault run through lighttpd (LOAD_SECONDS, 60)
#   make fuzz    run every fuzz target for FUZZ_SECONDS each (fuzz/run.sh)
#   make deb     build the Debian package into build/deb (scripts/build-deb.sh)
JOBS ?= $(shell nproc)
PORT ?= 8080
LOAD_SECONDS ?= 60
MODE ?= cgi

.PHONY: serve test build bench load fuzz deb clean

build:
	./scripts/install-deps.sh
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

serve: build
	cmake --install build --prefix build/serve
	TALVINOR_SERVE_MODE=$(MODE) ./deploy/serve.sh build/serve $(PORT)

test:
	./scripts/install-deps.sh --test
	./scripts/run-tests.sh

fuzz:
	./scripts/install-deps.sh --fuzz
	./fuzz/run.sh

deb:
	./scripts/install-deps.sh --deb
	JOBS=$(JOBS) ./scripts/build-deb.sh build/deb

bench: build
	./bench/run.sh build

load: build
	cmake --install build --prefix build/load
	./tests/load/load_faults.sh build/load $(LOAD_SECONDS)

clean:
	rm -rf build build-asan build-release build-clang build-fuzz
