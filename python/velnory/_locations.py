# Written by the build: the demo host that velnory.demo_host starts.
DEMO_HOST = r"/work/main/build/bin/velnory-demo-host"
