// A program of a package user: built against the package's lib/ assembly
// only, it runs a card cycle on COM1 and reports the binding's version.
//   Consumer.exe cycle VERSION     the card cycle; exit 0 when it went well
//   Consumer.exe missing           expects QuarnException for a missing library
using System;
using Quarn;

static class Consumer
{
    static int Fail(string what)
    {
        Console.Error.WriteLine("consumer: " + what);
        return 1;
    }

    static int Cycle(string version)
    {
        if (QuarnDll.Version != version) return Fail("version " + QuarnDll.Version + ", expected " + version);
        using (var dev = new QuarnDevice(port: 1, timeout: 2000))
        {
            if (dev.CardFrontSide() != 0) return Fail("CardFrontSide status");
            if (dev.RequestStatus().Data[0] != '1') return Fail("no card inside");
            dev.SettingPrintChar(0, 10, 20, "NAME");
            dev.ErasePrintDischarge310(1, 1, 0);
            var reply = dev.RequestStatus();
            if (reply.Status != 0 || reply.Data[0] != '0') return Fail("card not out");
            try
            {
                dev.LEDBuzzerControl("12");
                return Fail("a short LED pattern was accepted");
            }
            catch (QuarnException e)
            {
                if (e.Code != ResultCode.CMD_ERR_LED_PATTERN) return Fail("LED pattern gave " + e.CodeName);
            }
        }
        Console.WriteLine("card cycle done with Quarn " + QuarnDll.Version);
        return 0;
    }

    static int Missing()
    {
        try
        {
            using (new QuarnDevice(port: 1)) { }
            return Fail("opened without a library");
        }
        catch (QuarnException e)
        {
            if (!e.IsLibraryError || !e.Message.Contains("library was not found")) return Fail("wrong exception: " + e.Message);
            if (e.CodeName != QuarnException.LibraryErrorName) return Fail("CodeName \"" + e.CodeName + "\"");
            Console.WriteLine("missing library: " + e.CodeName + ": " + e.Message);
            return 0;
        }
    }

    static int Main(string[] args)
    {
        if (args.Length == 2 && args[0] == "cycle") return Cycle(args[1]);
        if (args.Length == 1 && args[0] == "missing") return Missing();
        return Fail("usage: Consumer.exe cycle VERSION | missing");
    }
}
